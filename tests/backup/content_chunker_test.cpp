#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "backup/chunks/content_chunker.h"

namespace lanqi {
namespace {

// Bytes that look like a compressed file, the same on every run.
std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return bytes;
}

// The chunks of a whole file, as a reader with a buffer of MaxChunkSize bytes cuts them.
std::vector<std::string> Chunks(const std::vector<std::uint8_t>& file) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t length = NextChunkLength(file.data() + at, std::min(file.size() - at, MaxChunkSize));
    chunks.emplace_back(reinterpret_cast<const char*>(file.data() + at), length);
    at += length;
  }
  return chunks;
}

TEST(ContentChunkerTest, ChunksCoverTheFileWithinTheSizeLimits) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, MinChunkSize - 1, MinChunkSize, MinChunkSize + 1,
                                 MaxChunkSize, 3 * MaxChunkSize + 17}) {
    const auto file = RandomBytes(size, size + 1);
    const auto chunks = Chunks(file);
    std::string joined;
    for (const auto& chunk : chunks) joined += chunk;
    EXPECT_EQ(joined, std::string(file.begin(), file.end())) << size;
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
      EXPECT_GE(chunks[i].size(), MinChunkSize) << size;
      EXPECT_LE(chunks[i].size(), MaxChunkSize) << size;
    }
  }
  // A file of one byte value has no content to cut at: it is cut at the largest size.
  const auto zeros = Chunks(std::vector<std::uint8_t>(2 * MaxChunkSize + 5, 0));
  ASSERT_EQ(zeros.size(), 3u);
  EXPECT_EQ(zeros[0].size(), MaxChunkSize);
  EXPECT_EQ(zeros[2].size(), 5u);
}

TEST(ContentChunkerTest, AChangeMovesOnlyTheCutsNearIt) {
  const auto file = RandomBytes(32 * 1024 * 1024, 42);
  const auto before = Chunks(file);
  const std::set<std::string> known(before.begin(), before.end());
  const auto sharedWith = [&](const std::vector<std::uint8_t>& changed) {
    const auto after = Chunks(changed);
    std::size_t shared = 0;
    for (const auto& chunk : after) shared += known.count(chunk);
    return std::pair(shared, after.size());
  };
  // One byte inserted at the start, 1 MiB overwritten in the middle, 1 MiB appended.
  auto inserted = file;
  inserted.insert(inserted.begin(), 0x5a);
  auto overwritten = file;
  const auto middle = RandomBytes(1024 * 1024, 7);
  std::copy(middle.begin(), middle.end(), overwritten.begin() + 16 * 1024 * 1024);
  auto appended = file;
  const auto tail = RandomBytes(1024 * 1024, 9);
  appended.insert(appended.end(), tail.begin(), tail.end());
  for (const auto& [name, changed] : {std::pair("inserted", inserted), std::pair("overwritten", overwritten),
                                      std::pair("appended", appended)}) {
    const auto [shared, count] = sharedWith(changed);
    EXPECT_GE(shared + 3, count) << name << ": " << shared << " of " << count << " chunks kept";
  }
  // Sizes gather around the average.
  const double average = static_cast<double>(file.size()) / static_cast<double>(before.size());
  EXPECT_GT(average, 0.6 * AverageChunkSize);
  EXPECT_LT(average, 1.6 * AverageChunkSize);
}

TEST(ContentChunkerTest, TheCutsNeverChangeForStoredBackups) {
  // Backups made earlier hold chunks cut this way: other cuts would store every big file anew.
  std::vector<std::size_t> lengths;
  for (const auto& chunk : Chunks(RandomBytes(8 * 1024 * 1024, 2026))) lengths.push_back(chunk.size());
  EXPECT_EQ(lengths, (std::vector<std::size_t>{1160246, 1077766, 1435333, 1513005, 1061885, 1117203, 562672, 460498}));
}

}  // namespace
}  // namespace lanqi
