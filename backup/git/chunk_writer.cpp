#include "backup/git/chunk_writer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/chunks/content_chunker.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/program_pipe.h"
#include "platform/sha256.h"

namespace lanqi {

namespace {

// Room for a chunk of the largest size after whatever is left of the one before.
constexpr std::size_t ReadBufferSize = 2 * MaxChunkSize;

std::string LastLine(const std::string& text) {
  const auto lines = SplitNonEmpty(text, '\n');
  return lines.empty() ? std::string() : TrimBlanksAndControls(lines.back());
}

}  // namespace

TChunkWriter::TChunkWriter(const TWorkRepo& repo, const std::string& gitDir)
    : FRepo(repo), FGitDir(gitDir), FMarksFile(gitDir + "/lanqi-chunk-marks") {}

TChunkWriter::~TChunkWriter() {
  FImport.reset();
  std::error_code ec;
  std::filesystem::remove(PathFromUtf8(FMarksFile), ec);
}

bool TChunkWriter::Start(std::string& problem) {
  if (FImport) return true;
  // No delta against the chunk before (--depth=0): chunks of one file share nothing that would
  // pay for the time.
  FImport = std::make_unique<TProgramPipe>(
      "git", std::vector<std::string>{"--git-dir=" + FGitDir, "fast-import", "--quiet", "--depth=0",
                                      "--export-marks=" + FMarksFile},
      FRepo.Folder());
  if (FImport->Started()) return true;
  problem = "无法启动Git";
  return false;
}

bool TChunkWriter::WriteBlob(const char* data, std::size_t size, std::uint64_t& mark) {
  mark = ++FLastMark;
  return FImport->Write("blob\nmark :" + std::to_string(mark) + "\ndata " + std::to_string(size) + "\n") &&
         FImport->Write(std::string_view(data, size)) && FImport->Write("\n");
}

TReadFile TChunkWriter::Write(const std::string& fullPath, const TReadProgress& progress) {
  TReadFile read;
  read.Stamp = ReadFileStamp(fullPath);
  std::ifstream file(PathFromUtf8(fullPath), std::ios::binary);
  if (!read.Stamp.Read || !file) {
    read.Outcome = TReadFile::TOutcome::Unreadable;
    return read;
  }
  if (!Start(read.Problem)) return read;
  const std::string failedWrite = "把文件写入本地备份库失败";
  std::vector<char> buffer(ReadBufferSize);
  std::size_t start = 0, end = 0;
  bool atEnd = false;
  TSha256 digest;
  std::uint64_t done = 0;
  for (;;) {
    // Keeps at least a chunk of the largest size ahead, or all that is left of the file.
    if (!atEnd && end - start < MaxChunkSize) {
      std::memmove(buffer.data(), buffer.data() + start, end - start);
      end -= start;
      start = 0;
      file.read(buffer.data() + end, static_cast<std::streamsize>(buffer.size() - end));
      end += static_cast<std::size_t>(file.gcount());
      if (file.bad()) {
        read.Outcome = TReadFile::TOutcome::Unreadable;
        return read;
      }
      atEnd = file.eof();
      continue;
    }
    if (start == end) break;
    const std::size_t length =
        NextChunkLength(reinterpret_cast<const std::uint8_t*>(buffer.data() + start), end - start);
    std::uint64_t mark = 0;
    if (!WriteBlob(buffer.data() + start, length, mark)) {
      read.Problem = failedWrite;
      return read;
    }
    digest.Update(std::string_view(buffer.data() + start, length));
    read.ChunkMarks.push_back(mark);
    start += length;
    done += length;
    if (progress) progress(done, read.Stamp.Size);
  }
  if (ReadFileStamp(fullPath) != read.Stamp || done != read.Stamp.Size) {
    read.Outcome = TReadFile::TOutcome::Changed;
    return read;
  }
  read.Manifest = {done, digest.HexDigest(), ChunkerName, read.ChunkMarks.size()};
  const std::string manifest = FormatChunkManifest(read.Manifest);
  if (!WriteBlob(manifest.data(), manifest.size(), read.ManifestMark)) {
    read.Problem = failedWrite;
    return read;
  }
  read.Outcome = TReadFile::TOutcome::Read;
  return read;
}

bool TChunkWriter::Finish(std::string& output) {
  if (!FImport) return true;
  const TProcessResult result = FImport->Finish();
  if (!result.Succeeded()) {
    output = "把大文件写入本地备份库失败：" + LastLine(FImport->ErrorOutput());
    return false;
  }
  std::ifstream marks(PathFromUtf8(FMarksFile));
  for (std::string line; std::getline(marks, line);) {
    std::istringstream fields(line);
    std::string mark, id;
    if (fields >> mark >> id && mark.size() > 1 && mark[0] == ':') FIds[std::stoull(mark.substr(1))] = id;
  }
  for (std::uint64_t mark = 1; mark <= FLastMark; ++mark)
    if (!FIds.contains(mark)) {
      output = "把大文件写入本地备份库失败：Git没有记下写入的数据";
      return false;
    }
  return true;
}

const std::string& TChunkWriter::Id(std::uint64_t mark) const { return FIds.at(mark); }

}  // namespace lanqi
