// Reading a file in chunks: all of it once, its digest, and whether it changed meanwhile; files
// beyond 4 GiB on both systems.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backup/chunks/content_chunker.h"
#include "backup/chunks/file_chunks.h"
#include "core/utf8_path.h"
#include "platform/digest.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

// Overwrites bytes in place. Opening for both in and out keeps the existing content, where out
// alone would empty the file; the file must therefore exist already.
void WriteAt(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(stream.flush());
}

// Digests the bytes in a single Update, as the expected value for a file that was read in many
// chunks.
std::string Sha256(const std::string& bytes) {
  TSha256 digest;
  digest.Update(bytes);
  return digest.HexDigest();
}

TEST(FileChunksTest, ReadsEveryByteOnceAndTellsAChangeOrAFileItCannotRead) {
  const test::TTempFolder root;
  const auto readAll = [](const fs::path& file, std::string& joined) {
    return ReadFileChunks(
        PathToUtf8(file),
        [&](std::string_view chunk) {
          // EXPECT rather than ASSERT, because a fatal assertion returns no value and this
          // callback must return a bool.
          EXPECT_LE(chunk.size(), MaxChunkSize);
          joined.append(chunk);
          return true;
        },
        {});
  };
  // From no chunk at all to at least ten: 9 * MaxChunkSize + 5 bytes cannot fit in nine chunks.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, MinChunkSize, 9 * MaxChunkSize + 5}) {
    SCOPED_TRACE(size);
    const fs::path file = root / ("文件" + std::to_string(size));
    const std::string bytes = test::PatternBytes(size, size);
    test::WriteFileBytes(file, bytes);
    std::string joined;
    const TFileChunks read = readAll(file, joined);
    EXPECT_EQ(read.Outcome, TFileChunks::TOutcome::Read);
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(read.Size, size);
    EXPECT_EQ(read.Sha256, Sha256(bytes));
    // An empty file is still Read, with the digest of zero bytes, but has no chunks; any other
    // size has at least one.
    EXPECT_EQ(read.Chunks == 0, size == 0);
  }

  // Written to while it is read.
  const fs::path growing = root / "邮件.pst";
  // Four times the largest chunk, so the first write happens while much of the file is still to be
  // read.
  test::WriteFileBytes(growing, test::PatternBytes(4 * MaxChunkSize, 1));
  const TFileChunks changed = ReadFileChunks(
      PathToUtf8(growing),
      [&](std::string_view) {
        // Replaces the first bytes, which were already handed over, and leaves the size as it was,
        // so the change cannot be told from the length.
        WriteAt(growing, 0, "新");
        return true;
      },
      {});
  EXPECT_EQ(changed.Outcome, TFileChunks::TOutcome::Changed);

  std::string nothing;
  // A missing file is reported as an outcome, not raised as an exception.
  EXPECT_EQ(readAll(root / "没有这个文件", nothing).Outcome, TFileChunks::TOutcome::Unreadable);
}

TEST(FileChunksTest, AFileAbove4GiBIsReadWhole) {
  const test::TTempFolder root;
  const fs::path file = root / "磁盘映像.img";
  const std::uint64_t size = 5ULL << 30;
  test::WriteFileBytes(file, "");
  // Grows the empty file to 5 GiB of zeros without writing them from here.
  fs::resize_file(file, size);
  // Marks the start, the middle at 2.5 GiB and the last 1 MiB. The middle lies beyond a signed
  // 32-bit offset and the end beyond an unsigned one, so a truncated offset would misplace the
  // bytes and change the digest. The last write ends exactly at size and does not extend the file.
  for (const std::uint64_t at : {std::uint64_t{0}, size / 2, size - 1024 * 1024}) WriteAt(file, at, test::PatternBytes(1024 * 1024, at));
  std::uint64_t seen = 0, lastProgress = 0;
  const TFileChunks read = ReadFileChunks(
      PathToUtf8(file),
      [&](std::string_view chunk) {
        // Only counts the bytes; joining them as the other test does would hold 5 GiB in memory.
        seen += chunk.size();
        return true;
      },
      [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, size);
        lastProgress = done;
      });
  EXPECT_EQ(read.Outcome, TFileChunks::TOutcome::Read);
  EXPECT_EQ(read.Size, size);
  EXPECT_EQ(seen, size);
  // The last progress call must report the whole file as done.
  EXPECT_EQ(lastProgress, size);
  // The digest of those bytes, computed apart from this program.
  EXPECT_EQ(read.Sha256, "6b1622a79f02c72d06f5e4e4b1a279293a29873b1d5de7727dfad5d81b03665a");
}

}  // namespace
}  // namespace lanqi
