/*
 * Translates between the path of a file and the path of its chunk tree in a backup. ChunkTreePath
 * escapes each name and then adds the chunk mark at the end; ReadStoredPath undoes this in
 * reverse, taking off the chunk mark before it unescapes. The two must be changed together, or
 * existing backups read back under wrong names.
 */
#include "backup/chunks/chunked_path.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace lanqi {

namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  // The text must be longer than the ending, so a name that is nothing but a mark is not marked;
  // taking the mark off would leave an empty name.
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

bool IsMarked(std::string_view name) { return EndsWith(name, ChunkTreeMark) || EndsWith(name, EscapedNameMark); }

// Adds exactly one mark even to a name that already ends in the name mark, as Unescaped takes off
// exactly one: "x.lanqi-name" is stored as "x.lanqi-name.lanqi-name".
std::string Escaped(const std::string& name) { return IsMarked(name) ? name + EscapedNameMark : name; }

std::string Unescaped(const std::string& name) {
  const std::string_view mark = EscapedNameMark;
  return EndsWith(name, mark) ? name.substr(0, name.size() - mark.size()) : name;
}

std::vector<std::string> Names(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end; (end = path.find('/', start)) != std::string::npos; start = end + 1)
    names.push_back(path.substr(start, end - start));
  names.push_back(path.substr(start));
  return names;
}

}  // namespace

std::string ChunkEntryName(std::size_t index) {
  char name[24];
  // Pads to at least 8 digits, so 12 gives "00000012". A longer number is not cut, and 24 bytes
  // hold the 20 digits of the largest 64-bit value.
  std::snprintf(name, sizeof name, "%08zu", index);
  return name;
}

bool HasMarkedName(const std::string& path) {
  for (const std::string& name : Names(path))
    if (IsMarked(name)) return true;
  return false;
}

bool StoredInChunks(const std::string& path, std::uint64_t size) {
  return size > ChunkedFileThreshold || HasMarkedName(path);
}

std::string ChunkTreePath(const std::string& path) {
  std::string stored;
  for (const std::string& name : Names(path)) stored += (stored.empty() ? "" : "/") + Escaped(name);
  return stored + ChunkTreeMark;
}

TStoredPath ReadStoredPath(const std::string& stored) {
  std::vector<std::string> names = Names(stored);
  TStoredPath read;
  const std::string_view chunkMark = ChunkTreeMark;
  // Only a blob's own folder can be a chunk tree: trees nest no deeper.
  if (names.size() >= 2 && EndsWith(names[names.size() - 2], chunkMark)) {
    // "D/F.lanqi-chunks/00000003" gives the chunk part "00000003" and the path "D/F".
    read.ChunkPart = names.back();
    names.pop_back();
    names.back().resize(names.back().size() - chunkMark.size());
  }
  for (const std::string& name : names) read.Path += (read.Path.empty() ? "" : "/") + Unescaped(name);
  return read;
}

}  // namespace lanqi
