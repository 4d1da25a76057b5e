/*
 * Works out from a pack's version 2 index which objects the pack holds and how many bytes each
 * takes there, and deletes a pack's files. The index stores offsets but no sizes, so ReadPackIndex
 * sorts the offsets and measures the gaps. Read becomes true only at the very end; after an early
 * return Objects may be partly filled, so callers must test Read first.
 */
#include "backup/git/pack_index.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/utf8_path.h"
#include "platform/digest.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t IdBytes = 20;
// The fanout is 256 four-byte counts; the trailer holds the pack's checksum, then the index's own.
// An index of no objects is thus 8 + 1024 + 40 = 1072 bytes.
constexpr std::size_t HeaderBytes = 8, FanoutBytes = 256 * 4, TrailerBytes = 2 * IdBytes;

// Reads the high byte first: 00 00 01 02 gives 258. The cast keeps a byte above 127 from being
// sign-extended. The caller checks the bounds.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint64_t Read64(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint64_t>(Read32(bytes, at)) << 32 | Read32(bytes, at + 4);
}

// Lower-case digits, as git prints ids, so that the result can be compared with ids from git's
// output.
std::string Hex(const std::string& bytes, std::size_t at) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < IdBytes; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + i]);
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

}  // namespace

TPackIndex ReadPackIndex(const std::string& indexPath) {
  TPackIndex index;
  const fs::path path = PathFromUtf8(indexPath);
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < HeaderBytes + FanoutBytes + TrailerBytes || bytes.compare(0, 4, "\377tOc") != 0 ||
      Read32(bytes, 4) != 2)
    return index;
  // The index ends with its own SHA-1: a file cut short, damaged or of other ids does not match.
  TSha1 own;
  own.Update(std::string_view(bytes).substr(0, bytes.size() - IdBytes));
  if (own.HexDigest() != Hex(bytes, bytes.size() - IdBytes)) return index;
  // The fanout's counts are cumulative, so the last one is the number of objects.
  const std::size_t count = Read32(bytes, HeaderBytes + FanoutBytes - 4);
  // The tables follow one another: ids, four-byte CRCs, four-byte offsets, eight-byte offsets.
  // With 3 objects the ids start at 1032, the offsets at 1104 and the wide ones at 1116.
  const std::size_t ids = HeaderBytes + FanoutBytes, offsets = ids + count * (IdBytes + 4);
  const std::size_t wide = offsets + count * 4;
  if (bytes.size() < wide + TrailerBytes || (bytes.size() - wide - TrailerBytes) % 8 != 0) return index;
  const std::size_t wideCount = (bytes.size() - wide - TrailerBytes) / 8;
  std::error_code ec;
  const auto packBytes = fs::file_size(fs::path(path).replace_extension(".pack"), ec);
  if (ec) return index;
  std::vector<std::pair<std::uint64_t, std::size_t>> byOffset;  // offset, the object's place
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t offset = Read32(bytes, offsets + i * 4);
    // With the high bit set, the other bits are a place in the wide table, for offsets that 31
    // bits cannot hold: 0x80000001 means its entry 1.
    if (offset & 0x80000000u) {
      const std::size_t at = offset & 0x7fffffffu;
      if (at >= wideCount) return index;
      offset = Read64(bytes, wide + at * 8);
    }
    if (offset >= packBytes) return index;
    byOffset.emplace_back(offset, i);
    index.Objects.push_back({Hex(bytes, ids + i * IdBytes), 0});
  }
  // Each object runs to the next one; the last to the pack's own checksum.
  std::sort(byOffset.begin(), byOffset.end());
  // Offsets 12, 100 and 250 in a pack of 400 bytes give 88, 150 and 130, the last one ending at
  // 380. These are bytes as stored, not the objects' unpacked sizes.
  for (std::size_t i = 0; i < byOffset.size(); ++i) {
    const std::uint64_t end = i + 1 < byOffset.size() ? byOffset[i + 1].first : packBytes - IdBytes;
    index.Objects[byOffset[i].second].Bytes = end > byOffset[i].first ? end - byOffset[i].first : 0;
  }
  index.PackBytes = packBytes;
  index.Read = true;
  return index;
}

// Files that do not exist are skipped, and a failed removal is not reported.
void RemovePackFiles(const std::string& indexPath) {
  // The pack first: an index without its pack is passed over, a pack without its index is
  // never read. git's files are read-only on Windows.
  for (const char* extension : {".pack", ".idx", ".rev", ".bitmap"}) {
    const fs::path file = PathFromUtf8(indexPath).replace_extension(extension);
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove(file, ec);
  }
}

}  // namespace lanqi
