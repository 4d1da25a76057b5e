#include "backup/restore/backup_restore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backup/store/date_time.h"
#include "backup/git/shell_quote.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// Beside its file while it is written; renamed to the file's name once whole.
constexpr const char* PartialSuffix = ".恢复中";

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  if (!first || !second) return false;
  return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

// The folders on the way to the file must be folders of the destination's own: a link would lead
// the file elsewhere, a file in their place is reported.
std::string PrepareFolders(const fs::path& destination, const std::vector<std::string>& names) {
  fs::path folder = destination;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    folder /= PathFromUtf8(names[i]);
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (IsLinkEntry(PathToUtf8(folder))) return "\"" + PathToUtf8(folder) + "\"是链接，不会跟随它写到别处";
    if (fs::exists(status) && !fs::is_directory(status)) return "\"" + PathToUtf8(folder) + "\"不是文件夹";
    if (!fs::exists(status) && !fs::create_directory(folder, ec) && ec)
      return "无法创建文件夹\"" + PathToUtf8(folder) + "\"：" + ErrorCodeText(ec);
  }
  return "";
}

// A batch of files whose bytes one shell writes: each start of Git's shell costs much on
// Windows, so it is not started once per file. The batch keeps the command line far below the
// length Windows allows.
constexpr std::size_t BatchFiles = 100;
constexpr std::size_t BatchCommandLength = 8000;

// One file of a batch: where it goes, or why it cannot.
struct TPendingFile {
  fs::path Target, Partial;
  std::string Problem;
};

class TRestorer {
 public:
  TRestorer(const TWorkRepo& repo, const std::string& destination)
      : FRepo(repo), FDestination(PathFromUtf8(destination)), FStamp(KeptAsideStamp()) {}

  // Prepares and writes the bytes of files from first on, as many as one batch takes, each into
  // its partial file; how many it took.
  std::size_t WriteBatch(const std::vector<TBackupFile>& files, std::size_t first) {
    FBatch.clear();
    std::string command;
    for (std::size_t i = first; i < files.size() && FBatch.size() < BatchFiles && command.size() < BatchCommandLength; ++i) {
      TPendingFile pending = Prepare(files[i]);
      if (pending.Problem.empty()) {
        const std::string shellPartial = ShellQuote(GitShellPath(PathToUtf8(pending.Partial)));
        // A blob that cannot be read leaves no partial file: that is how its failure shows.
        command += "git cat-file blob " + ShellQuote(files[i].Blob) + " > " + shellPartial + " || rm -f " + shellPartial + "; ";
      }
      FBatch.push_back(std::move(pending));
    }
    FBatchOutput.clear();
    if (!command.empty()) FRepo.Run(command + "true", FBatchOutput);
    return FBatch.size();
  }

  // Puts the batch's file at index in its place; the reason when it could not be.
  std::string Place(std::size_t index, const TBackupFile& file, TRestoreOutcome& outcome) {
    const TPendingFile& pending = FBatch.at(index);
    if (!pending.Problem.empty()) return pending.Problem;
    std::error_code ec;
    if (!fs::exists(pending.Partial, ec)) {
      const auto lines = SplitNonEmpty(FBatchOutput, '\n');
      return "从备份库中读取失败：" + (lines.empty() ? std::string() : TrimBlanksAndControls(lines.back()));
    }
    std::string problem = PlaceFile(pending.Partial, pending.Target, file, outcome);
    fs::remove(pending.Partial, ec);
    return problem;
  }

  // Removes the partial files of the batch from index on (a cancelled restore).
  void Discard(std::size_t index) {
    std::error_code ec;
    for (std::size_t i = index; i < FBatch.size(); ++i)
      if (FBatch[i].Problem.empty()) fs::remove(FBatch[i].Partial, ec);
  }

 private:
  static std::string KeptAsideStamp() {
    std::string stamp = FormatDateTimeMinutes(LocalNowDateTime());  // "yyyy-mm-dd hh:nn"
    stamp.erase(stamp.rfind(':'), 1);
    return stamp;
  }

  TPendingFile Prepare(const TBackupFile& file) const {
    TPendingFile pending;
    pending.Problem = StoredPathProblem(file.Path);
    if (pending.Problem.empty()) pending.Problem = PrepareFolders(FDestination, SplitNonEmpty(file.Path, '/'));
    if (!pending.Problem.empty()) return pending;
    pending.Target = FDestination / PathFromUtf8(file.Path);
    pending.Partial = PathFromUtf8(PathToUtf8(pending.Target) + PartialSuffix);
    if (GitShellPath(PathToUtf8(pending.Partial)).empty())
      pending.Problem = "Git的命令行无法写入\"" + PathToUtf8(pending.Partial) + "\"";
    return pending;
  }

  std::string PlaceFile(const fs::path& partial, const fs::path& target, const TBackupFile& file,
                        TRestoreOutcome& outcome) const {
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (fs::is_regular_file(status) && SameBytes(partial, target)) {
      ++outcome.Unchanged;
      return "";
    }
    if (fs::exists(status)) {
      const std::string aside = KeptAsideName(PathToUtf8(target), FStamp);
      fs::rename(target, PathFromUtf8(aside), ec);
      if (ec) return "无法把现有的\"" + PathToUtf8(target) + "\"改名保留：" + ErrorCodeText(ec);
      outcome.KeptAside.emplace_back(PathToUtf8(target), aside);
    }
    if (file.Executable) SetFileExecutable(PathToUtf8(partial));
    fs::rename(partial, target, ec);
    if (ec) return "无法写入\"" + PathToUtf8(target) + "\"：" + ErrorCodeText(ec);
    outcome.Written.push_back(PathToUtf8(target));
    return "";
  }

  const TWorkRepo& FRepo;
  fs::path FDestination;
  std::string FStamp;
  std::vector<TPendingFile> FBatch;
  std::string FBatchOutput;
};

}  // namespace

std::vector<TBackupFile> MissingFiles(const std::vector<TBackupFile>& files) {
  std::vector<TBackupFile> missing;
  for (const auto& file : files)
    if (file.State == TFileState::Missing) missing.push_back(file);
  return missing;
}

std::string StoredPathProblem(const std::string& path) {
  if (path.empty() || path.front() == '/') return "\"" + path + "\"不是文件夹内的路径";
  for (const std::string& name : SplitNonEmpty(path, '/')) {
    if (name == "..") return "\"" + path + "\"会指到文件夹之外";
    if (std::string problem = FileNameProblem(name); !problem.empty())
      return "\"" + path + "\"无法在这个系统上保存：" + problem;
  }
  if (path.find("//") != std::string::npos || path.back() == '/') return "\"" + path + "\"不是文件的路径";
  return "";
}

std::string KeptAsideName(const std::string& file, const std::string& stamp) {
  const fs::path path = PathFromUtf8(file);
  const std::string stem = PathToUtf8(path.stem()), extension = PathToUtf8(path.extension());
  for (int number = 1;; ++number) {
    const std::string mark = " (恢复前 " + stamp + (number > 1 ? " " + std::to_string(number) : "") + ")";
    const fs::path candidate = path.parent_path() / PathFromUtf8(stem + mark + extension);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return PathToUtf8(candidate);
  }
}

TRestoreOutcome RestoreFiles(const TWorkRepo& repo, const std::vector<TBackupFile>& files,
                             const std::string& destination, const TRestoreProgress& progress) {
  TRestoreOutcome outcome;
  TRestorer restorer(repo, destination);
  for (std::size_t first = 0; first < files.size() && !outcome.Cancelled;) {
    const std::size_t count = restorer.WriteBatch(files, first);
    for (std::size_t k = 0; k < count; ++k) {
      const TBackupFile& file = files[first + k];
      if (progress && !progress(first + k, files.size(), file.Path)) {
        outcome.Cancelled = true;
        restorer.Discard(k);
        break;
      }
      if (std::string problem = restorer.Place(k, file, outcome); !problem.empty())
        outcome.Failed.emplace_back(file.Path, problem);
    }
    first += count;
  }
  if (progress && !outcome.Cancelled) progress(files.size(), files.size(), "");
  return outcome;
}

}  // namespace lanqi
