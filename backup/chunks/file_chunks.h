// Reads a file once from start to end and hands over its chunks as they are cut, with the
// SHA-256 of the whole file, never holding more than a few chunks in memory. Whether the file
// changed meanwhile is told by its stamp before and after.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_stamp.h"

namespace lanqi {

struct TFileChunks {
  enum class TOutcome { Read, Changed, Unreadable, Stopped } Outcome = TOutcome::Unreadable;
  TFileStamp Stamp;  // before the reading (and after it, when Read)
  std::uint64_t Size = 0;
  std::size_t Chunks = 0;
  std::string Sha256;
};

// Takes each chunk in order; false stops the reading (Stopped).
using TChunkSink = std::function<bool(std::string_view chunk)>;
// Bytes read so far, and the file's size.
using TReadProgress = std::function<void(std::uint64_t done, std::uint64_t size)>;

TFileChunks ReadFileChunks(const std::string& path, const TChunkSink& sink, const TReadProgress& progress);

}  // namespace lanqi
