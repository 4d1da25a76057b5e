/*
 * Keeps one git process open and asks it for blobs in turn: a line with the id goes in, a header,
 * the bytes and a line end come back. Read must consume each answer exactly, as the next header
 * follows directly; wherever it stops midway it drops the process, and the next Read starts
 * another.
 */
#include "backup/git/blob_reader.h"

#include <charconv>
#include <vector>

#include "backup/git/git_refs.h"
#include "core/text_utils.h"
#include "platform/program_pipe.h"

namespace lanqi {

namespace {

constexpr std::size_t PieceSize = 1 << 20;

}  // namespace

// Only a reference is kept, so repo must outlive the reader.
TBlobReader::TBlobReader(const TWorkRepo& repo) : FRepo(repo) {}

// Defined here because the header knows TProgramPipe only by name, and unique_ptr needs the whole
// type to delete it.
TBlobReader::~TBlobReader() = default;

bool TBlobReader::Start(std::string& problem) {
  if (FBatch) return true;
  const std::string gitDir = FRepo.GitDirPath();
  if (gitDir.empty()) {
    problem = "无法读取本地备份库";
    return false;
  }
  std::vector<std::string> arguments{"--git-dir=" + gitDir};
  for (const std::string& option : BoundedMemoryOptions()) arguments.push_back(option);
  arguments.insert(arguments.end(), {"cat-file", "--batch"});
  FBatch = std::make_unique<TProgramPipe>("git", arguments, FRepo.Folder());
  if (FBatch->Started()) return true;
  FBatch.reset();
  problem = "无法启动Git";
  return false;
}

void TBlobReader::Drop() { FBatch.reset(); }

bool TBlobReader::Read(const std::string& id, const TSink& sink, std::string& problem) {
  problem.clear();
  // A line of the request names exactly one object: nothing else may reach git.
  if (!IsObjectId(id)) {
    problem = "备份中的文件标识\"" + id + "\"不正确";
    return false;
  }
  if (!Start(problem)) return false;
  std::string header;
  if (!FBatch->Write(id + "\n") || !FBatch->ReadLine(header)) {
    // Ended first, so that the error output is complete when it is quoted.
    FBatch->Finish();
    problem = "Git读取备份库失败：" + TrimBlanksAndControls(FBatch->ErrorOutput());
    Drop();
    return false;
  }
  // "<id> blob <size>", or "<id> missing".
  const auto fields = SplitNonEmpty(header, ' ');
  std::uint64_t size = 0;
  if (fields.size() != 3 || fields[1] != "blob" ||
      std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), size).ec != std::errc()) {
    // For "<id> missing" the bracket shows "missing". That answer has two fields and no bytes
    // after it, so the process stays usable.
    problem = "备份库中缺少数据" + id.substr(0, 12) + "（" + header.substr(header.find(' ') + 1) + "）";
    if (fields.size() == 3) Drop();  // an object of another type follows: its bytes are not read
    return false;
  }
  // A blob of 2.5 MiB passes through this buffer as 1, 1 and 0.5 MiB. An empty blob skips the loop
  // but still has its closing line end read below.
  std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, PieceSize)));
  for (std::uint64_t left = size; left > 0;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
    if (!FBatch->Read(piece.data(), count)) {
      problem = "Git读取备份库时中断";
      Drop();
      return false;
    }
    left -= count;
    if (!sink(std::string_view(piece.data(), count))) {
      Drop();
      return false;
    }
  }
  std::string end;
  // Git ends each blob with a line feed; anything else here means the count and the stream have
  // parted.
  if (!FBatch->ReadLine(end) || !end.empty()) {
    problem = "Git读取备份库时中断";
    Drop();
    return false;
  }
  return true;
}

// After a failure bytes may hold the first part of the blob.
bool TBlobReader::ReadWhole(const std::string& id, std::string& bytes, std::string& problem) {
  bytes.clear();
  return Read(
      id,
      [&bytes](std::string_view piece) {
        bytes.append(piece);
        return true;
      },
      problem);
}

}  // namespace lanqi
