// Where a chunked file lies in a backup's tree, and how every stored path reads back as the
// file it stands for. A big file "D/F" is stored as the tree "D/F.lanqi-chunks" holding its
// manifest and its chunks. A real name that ends in one of the two marks below gets the name
// mark added ("x.lanqi-chunks" is stored as "x.lanqi-chunks.lanqi-name"), so a stored name
// ending in the chunk mark is always a chunked file and one ending in the name mark always an
// escaped real name. Files with such names therefore take the chunked way whatever their size.
#pragma once

#include <cstdint>
#include <string>

namespace lanqi {

// Files above this size are stored in chunks. Git holds a file it stores whole in memory, and a
// push several times over; below this a push stays far under what a 32-bit Git can address.
inline constexpr std::uint64_t ChunkedFileThreshold = 16 * 1024 * 1024;

inline constexpr const char* ChunkTreeMark = ".lanqi-chunks";
inline constexpr const char* EscapedNameMark = ".lanqi-name";
// The entries of a chunk tree: the manifest and the chunks, numbered from 0 in 8 digits so that
// git's order is the file's order.
inline constexpr const char* ManifestEntryName = "manifest";
std::string ChunkEntryName(std::size_t index);

// True when one name of the path ends in one of the marks: it cannot be stored as it is.
bool HasMarkedName(const std::string& path);
// True for a file that is stored in chunks: above the threshold, or with a marked name.
bool StoredInChunks(const std::string& path, std::uint64_t size);

// The stored tree of the file at path ("/" between names).
std::string ChunkTreePath(const std::string& path);

// A path as a backup's tree holds it, read back.
struct TStoredPath {
  std::string Path;       // the file it belongs to, as it lies in the folder
  std::string ChunkPart;  // empty for a file stored whole; else the entry of its chunk tree
};
TStoredPath ReadStoredPath(const std::string& stored);

}  // namespace lanqi
