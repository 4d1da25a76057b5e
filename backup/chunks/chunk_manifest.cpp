/*
 * Writes a chunk manifest as lines of text and reads it back. The first line must match exactly;
 * the fields after it may come in any order, and the result is empty unless all four known ones
 * are present and valid.
 */
#include "backup/chunks/chunk_manifest.h"

#include <charconv>
#include <sstream>

namespace lanqi {

namespace {

constexpr const char* FirstLine = "lanqi-chunked-file 1";

template <typename TNumber>
bool ParseNumber(const std::string& text, TNumber& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "12x" stops at the "x" and is refused, as is a number too
  // large for the type.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool IsSha256(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

std::string FormatChunkManifest(const TChunkManifest& manifest) {
  return std::string(FirstLine) + "\nsize " + std::to_string(manifest.Size) + "\nsha256 " + manifest.Sha256 +
         "\nchunker " + manifest.Chunker + "\nchunks " + std::to_string(manifest.Chunks) + "\n";
}

std::optional<TChunkManifest> ParseChunkManifest(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != FirstLine) return std::nullopt;
  TChunkManifest manifest;
  bool size = false, sha = false, chunker = false, chunks = false;
  while (std::getline(lines, line)) {
    // Splits at the first blank, so a value may hold further blanks. A line without one gets an
    // empty value, which every known field refuses.
    const auto space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    // Each flag is set anew when its key comes again, so the last line of a repeated key decides.
    if (key == "size") size = ParseNumber(value, manifest.Size);
    else if (key == "sha256") sha = IsSha256(manifest.Sha256 = value);
    else if (key == "chunker") chunker = !(manifest.Chunker = value).empty();
    else if (key == "chunks") chunks = ParseNumber(value, manifest.Chunks);
    // Fields a later version adds are no reason to refuse a file this version can put together.
  }
  if (!size || !sha || !chunker || !chunks) return std::nullopt;
  return manifest;
}

}  // namespace lanqi
