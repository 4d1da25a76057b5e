// Content-defined chunking (FastCDC with normalised chunking): a big file is cut where its bytes
// say, not at fixed offsets, so that an insertion or a removal moves only the cuts near it and
// every other chunk keeps its bytes, and so its identity in the repository. The cuts are part of
// what backups store: the gear table and the sizes below never change; a different chunker gets
// a new name, which the manifest of a chunked file records.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lanqi {

inline constexpr const char* ChunkerName = "fastcdc-gear64-256k-1m-4m";
inline constexpr std::size_t MinChunkSize = 256 * 1024;
inline constexpr std::size_t AverageChunkSize = 1024 * 1024;
inline constexpr std::size_t MaxChunkSize = 4 * 1024 * 1024;

// The length of the chunk that starts at data. size is what is available from there: at least
// MaxChunkSize bytes, or all that is left of the file.
std::size_t NextChunkLength(const std::uint8_t* data, std::size_t size);

}  // namespace lanqi
