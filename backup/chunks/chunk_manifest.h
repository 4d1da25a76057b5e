// The manifest of a chunked file: what the file was as a whole, so that its chunks can be put
// together and checked without anything but the backup. A small text, one field a line:
//   lanqi-chunked-file 1
//   size 1073741824
//   sha256 <64 hex digits>
//   chunker fastcdc-gear64-256k-1m-4m
//   chunks 1024
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lanqi {

struct TChunkManifest {
  std::uint64_t Size = 0;
  std::string Sha256;  // lowercase hex
  std::string Chunker;
  std::size_t Chunks = 0;
};

std::string FormatChunkManifest(const TChunkManifest& manifest);
// Nothing when the text is no manifest of a version this program reads.
std::optional<TChunkManifest> ParseChunkManifest(const std::string& text);

}  // namespace lanqi
