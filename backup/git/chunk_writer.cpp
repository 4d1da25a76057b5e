#include "backup/git/chunk_writer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/chunks/compressibility.h"
#include "backup/chunks/content_chunker.h"
#include "backup/git/chunk_packs.h"
#include "backup/git/local_history.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/digest.h"
#include "platform/program_pipe.h"

namespace lanqi {

// Each import exports its own marks file. Both draw their marks from FLastMark, so the two files
// never claim the same number and can be merged into FIds.
TChunkWriter::TChunkWriter(const TWorkRepo& repo, const std::string& gitDir) : FRepo(repo), FGitDir(gitDir) {
  FImports[Stored].MarksFile = gitDir + "/lanqi-chunk-marks-stored";
  FImports[Compressed].MarksFile = gitDir + "/lanqi-chunk-marks";
}

TChunkWriter::~TChunkWriter() {
  for (TImport& import : FImports) {
    import.Pipe.reset();
    std::error_code ec;
    std::filesystem::remove(PathFromUtf8(import.MarksFile), ec);
  }
}

std::string TChunkWriter::WriteFailure(TImport& import) {
  // Git's message is whole only once it ended.
  import.Pipe->Finish();
  return "把文件写入本地备份库失败：" + LastLine(import.Pipe->ErrorOutput());
}

// Whether the repository holds the object; when it cannot tell, the chunk is written (fast-import
// then finds out itself).
bool TChunkWriter::Holds(const std::string& id) {
  // After one failed exchange the process is not asked again in this run.
  if (FPresenceFailed) return false;
  if (!FPresence) {
    std::vector<std::string> arguments{"--git-dir=" + FGitDir};
    for (const std::string& option : BoundedMemoryOptions()) arguments.push_back(option);
    arguments.insert(arguments.end(), {"cat-file", "--batch-check"});
    FPresence = std::make_unique<TProgramPipe>("git", arguments, FRepo.Folder());
  }
  std::string answer;
  if (!FPresence->Write(id + "\n") || !FPresence->ReadLine(answer)) {
    FPresenceFailed = true;
    return false;
  }
  // "<id> blob <size>", or "<id> missing" (also for a repository whose objects have other names).
  return answer.rfind(id + " blob ", 0) == 0;
}

bool TChunkWriter::WriteBlob(std::string_view bytes, std::uint64_t& mark, std::string& problem) {
  TSha1 objectId;
  objectId.Update("blob " + std::to_string(bytes.size()) + '\0');
  objectId.Update(bytes);
  const std::string id = objectId.HexDigest();
  if (Holds(id)) {
    mark = ++FLastMark;
    FIds[mark] = id;
    return true;
  }
  const TKind kind = LooksIncompressible(bytes) ? Stored : Compressed;
  TImport& import = FImports[kind];
  if (!import.Pipe) {
    const std::string level = kind == Stored ? "0" : "-1";
    // No delta against the blob before (--depth=0): this repository keeps one version of each
    // chunk, and the versions meet only on the server, whose housekeeping finds their deltas.
    // The pack stays a pack, however few its objects, until the push has sent it as it is; the
    // housekeeping then makes its chunks loose (the pack is recorded for it), a pack at a time,
    // so packs are no bigger than what one step of it may write beside the repository.
    std::vector<std::string> arguments{"--git-dir=" + FGitDir,      "-c", "core.compression=" + level,
                                       "-c",                        "pack.compression=" + level,
                                       "-c",                        "fastimport.unpackLimit=1"};
    for (const std::string& option : BoundedMemoryOptions()) arguments.push_back(option);
    for (const char* argument : {"fast-import", "--quiet", "--depth=0"}) arguments.push_back(argument);
    arguments.push_back("--export-marks=" + import.MarksFile);
    arguments.push_back("--export-pack-edges=" + ChunkPacksRecord(FGitDir, kind == Stored));
    arguments.push_back("--max-pack-size=" + std::to_string(MaxRewrittenPackBytes));
    import.Pipe = std::make_unique<TProgramPipe>("git", arguments, FRepo.Folder());
    if (!import.Pipe->Started()) {
      problem = "无法启动Git";
      return false;
    }
  }
  mark = ++FLastMark;
  if (import.Pipe->Write("blob\nmark :" + std::to_string(mark) + "\ndata " + std::to_string(bytes.size()) + "\n") &&
      import.Pipe->Write(bytes) && import.Pipe->Write("\n"))
    return true;
  problem = WriteFailure(import);
  return false;
}

TReadFile TChunkWriter::Write(const std::string& fullPath, const TReadProgress& progress) {
  TReadFile read;
  bool written = true;
  const TFileChunks chunks = ReadFileChunks(
      fullPath,
      [&](std::string_view chunk) {
        std::uint64_t mark = 0;
        written = WriteBlob(chunk, mark, read.Problem);
        read.ChunkMarks.push_back(mark);
        // False ends the reading of the file at the first chunk that could not be written.
        return written;
      },
      progress);
  read.Stamp = chunks.Stamp;
  // Outcome is still Failed here and Problem holds the reason; this comes first because the
  // reading was cut short by the writer, not by the file.
  if (!written) return read;
  if (chunks.Outcome == TFileChunks::TOutcome::Unreadable) read.Outcome = TReadFile::TOutcome::Unreadable;
  if (chunks.Outcome == TFileChunks::TOutcome::Changed) read.Outcome = TReadFile::TOutcome::Changed;
  if (chunks.Outcome != TFileChunks::TOutcome::Read) return read;
  read.Manifest = {chunks.Size, chunks.Sha256, ChunkerName, chunks.Chunks};
  // The manifest is written last and only for a file read whole. Chunks of a changed or unreadable
  // file may have been sent already; they are not taken back, but no manifest names them.
  if (!WriteBlob(FormatChunkManifest(read.Manifest), read.ManifestMark, read.Problem)) return read;
  read.Outcome = TReadFile::TOutcome::Read;
  return read;
}

TGitResult TChunkWriter::Finish() {
  if (FPresence) FPresence->Finish();
  for (TImport& import : FImports) {
    if (!import.Pipe) continue;
    if (!import.Pipe->Finish().Succeeded())
      return TGitResult::Failure("把大文件写入本地备份库失败：" + LastLine(import.Pipe->ErrorOutput()));
    std::ifstream marks(PathFromUtf8(import.MarksFile));
    for (std::string line; std::getline(marks, line);) {
      std::istringstream fields(line);
      std::string mark, id;
      if (fields >> mark >> id && mark.size() > 1 && mark[0] == ':') FIds[std::stoull(mark.substr(1))] = id;
    }
  }
  for (std::uint64_t mark = 1; mark <= FLastMark; ++mark)
    if (!FIds.contains(mark)) return TGitResult::Failure("把大文件写入本地备份库失败：Git没有记下写入的数据");
  return TGitResult::Done("git fast-import");
}

// Throws std::out_of_range for a mark without an id, as a sent chunk's is before Finish.
const std::string& TChunkWriter::Id(std::uint64_t mark) const { return FIds.at(mark); }

}  // namespace lanqi
