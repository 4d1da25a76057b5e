// What a pack of a repository holds, read from its index file: the objects and the bytes each
// takes in the pack, so that the housekeeping can weigh what a pack still holds for the backups
// without a git for each pack; and removing a pack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lanqi {

struct TPackedObject {
  std::string Id;           // the full id, in hexadecimal
  std::uint64_t Bytes = 0;  // what it takes in the pack, compressed
};

struct TPackIndex {
  bool Read = false;
  std::uint64_t PackBytes = 0;  // the pack file's size
  std::vector<TPackedObject> Objects;
};

// Reads "pack-….idx" (index version 2, SHA-1 ids: the repositories the tool makes) beside its
// ".pack". Not read for any other version, a shape that does not add up or a missing pack.
TPackIndex ReadPackIndex(const std::string& indexPath);

// Removes the pack of "pack-….idx" with its index and what git keeps beside them.
void RemovePackFiles(const std::string& indexPath);

// Room a step of the housekeeping leaves free on the disk beyond what it writes.
inline constexpr std::uint64_t HousekeepingDiskMargin = 64ULL << 20;

}  // namespace lanqi
