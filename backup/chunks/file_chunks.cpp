#include "backup/chunks/file_chunks.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "backup/chunks/background_digest.h"
#include "backup/chunks/content_chunker.h"
#include "core/utf8_path.h"

namespace lanqi {

namespace {

// Room for a chunk of the largest size after whatever is left of the one before.
constexpr std::size_t ReadBufferSize = 2 * MaxChunkSize;

}  // namespace

TFileChunks ReadFileChunks(const std::string& path, const TChunkSink& sink, const TReadProgress& progress) {
  TFileChunks read;
  read.Stamp = ReadFileStamp(path);
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!read.Stamp.Read || !file) return read;
  std::vector<char> buffer(ReadBufferSize);
  std::size_t start = 0, end = 0;
  bool atEnd = false;
  TBackgroundDigest digest(TDigestKind::Sha256);
  for (;;) {
    // Keeps at least a chunk of the largest size ahead, or all that is left of the file.
    if (!atEnd && end - start < MaxChunkSize) {
      std::memmove(buffer.data(), buffer.data() + start, end - start);
      end -= start;
      start = 0;
      file.read(buffer.data() + end, static_cast<std::streamsize>(buffer.size() - end));
      end += static_cast<std::size_t>(file.gcount());
      if (file.bad()) return read;
      atEnd = file.eof();
      continue;
    }
    if (start == end) break;
    const std::size_t length = NextChunkLength(reinterpret_cast<const std::uint8_t*>(buffer.data() + start), end - start);
    const std::string_view chunk(buffer.data() + start, length);
    if (!sink(chunk)) {
      read.Outcome = TFileChunks::TOutcome::Stopped;
      return read;
    }
    digest.Update(chunk);
    start += length;
    read.Size += length;
    ++read.Chunks;
    if (progress) progress(read.Size, read.Stamp.Size);
  }
  read.Sha256 = digest.HexDigest();
  const bool same = ReadFileStamp(path) == read.Stamp && read.Size == read.Stamp.Size;
  read.Outcome = same ? TFileChunks::TOutcome::Read : TFileChunks::TOutcome::Changed;
  return read;
}

}  // namespace lanqi
