#include "backup/git/chunk_writer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/chunks/content_chunker.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/program_pipe.h"

namespace lanqi {

namespace {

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

std::string TChunkWriter::WriteFailure() {
  // Git's message is whole only once it ended.
  FImport->Finish();
  return "把文件写入本地备份库失败：" + LastLine(FImport->ErrorOutput());
}

bool TChunkWriter::WriteBlob(const char* data, std::size_t size, std::uint64_t& mark) {
  mark = ++FLastMark;
  return FImport->Write("blob\nmark :" + std::to_string(mark) + "\ndata " + std::to_string(size) + "\n") &&
         FImport->Write(std::string_view(data, size)) && FImport->Write("\n");
}

TReadFile TChunkWriter::Write(const std::string& fullPath, const TReadProgress& progress) {
  TReadFile read;
  if (!Start(read.Problem)) return read;
  bool written = true;
  const TFileChunks chunks = ReadFileChunks(
      fullPath,
      [&](std::string_view chunk) {
        std::uint64_t mark = 0;
        written = written && WriteBlob(chunk.data(), chunk.size(), mark);
        read.ChunkMarks.push_back(mark);
        return written;
      },
      progress);
  read.Stamp = chunks.Stamp;
  if (!written) {
    read.Problem = WriteFailure();
    return read;
  }
  if (chunks.Outcome == TFileChunks::TOutcome::Unreadable) read.Outcome = TReadFile::TOutcome::Unreadable;
  if (chunks.Outcome == TFileChunks::TOutcome::Changed) read.Outcome = TReadFile::TOutcome::Changed;
  if (chunks.Outcome != TFileChunks::TOutcome::Read) return read;
  read.Manifest = {chunks.Size, chunks.Sha256, ChunkerName, chunks.Chunks};
  const std::string manifest = FormatChunkManifest(read.Manifest);
  if (!WriteBlob(manifest.data(), manifest.size(), read.ManifestMark)) {
    read.Problem = WriteFailure();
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
