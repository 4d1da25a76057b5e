/*
 * Writes chosen files of a backup into a destination folder, one after the other. RestoreFiles
 * drives one TRestorer, which checks the stored path, prepares the folders, has Git write the blob
 * to a partial file beside the target, and only then moves it into place. A different file already
 * there is renamed, not overwritten. A file that fails is noted with its reason in the shared
 * TRestoreOutcome and the next one is tried.
 */
#include "backup/backup_restore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backup/date_time.h"
#include "backup/shell_quote.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// Beside its file while it is written; renamed to the file's name once whole.
constexpr const char* PartialSuffix = ".恢复中";

// The four-iterator form of std::equal also compares lengths, so a file that is only the beginning
// of the other differs. A file that cannot be opened counts as different, which leads to keeping
// it aside rather than leaving it as restored.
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
  // The last name is the file itself and is left out: for "a/b/c.txt" the loop handles "a" and
  // then "a/b". Each level is checked before the next one is entered or created below it.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    folder /= PathFromUtf8(names[i]);
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (IsLinkEntry(PathToUtf8(folder))) return "\"" + PathToUtf8(folder) + "\"是链接，不会跟随它写到别处";
    if (fs::exists(status) && !fs::is_directory(status)) return "\"" + PathToUtf8(folder) + "\"不是文件夹";
    // create_directory also returns false without an error when the folder has appeared meanwhile,
    // so only a set error code is a failure.
    if (!fs::exists(status) && !fs::create_directory(folder, ec) && ec)
      return "无法创建文件夹\"" + PathToUtf8(folder) + "\"：" + ErrorCodeText(ec);
  }
  return "";
}

// One object serves a whole run, so all files kept aside in it carry the same time stamp. It holds
// the repository by reference, which must outlive it.
class TRestorer {
 public:
  TRestorer(const TWorkRepo& repo, const std::string& destination)
      : FRepo(repo), FDestination(PathFromUtf8(destination)), FStamp(KeptAsideStamp()) {}

  // Restores one file; the reason when it could not be.
  std::string Restore(const TBackupFile& file, TRestoreOutcome& outcome) {
    // This check must come before anything is joined to the destination, since a path with ".."
    // would lead out of it.
    if (std::string problem = StoredPathProblem(file.Path); !problem.empty()) return problem;
    const auto names = SplitNonEmpty(file.Path, '/');
    if (std::string problem = PrepareFolders(FDestination, names); !problem.empty()) return problem;
    const fs::path target = FDestination / PathFromUtf8(file.Path);
    const fs::path partial = PathFromUtf8(PathToUtf8(target) + PartialSuffix);
    std::string problem = WriteBlob(file.Blob, partial);
    std::error_code ec;
    if (problem.empty()) problem = PlaceFile(partial, target, file, outcome);
    // Clears the partial file after a failure or when the target already had the same bytes. After
    // a successful rename there is nothing left to remove. The error code is ignored so that the
    // reason from the earlier step is what gets reported.
    fs::remove(partial, ec);
    return problem;
  }

 private:
  static std::string KeptAsideStamp() {
    std::string stamp = FormatDateTimeMinutes(LocalNowDateTime());  // "yyyy-mm-dd hh:nn"
    // A colon is not allowed in a Windows file name, and the stamp becomes part of one:
    // "2024-05-01 13:45" turns into "2024-05-01 1345".
    stamp.erase(stamp.rfind(':'), 1);
    return stamp;
  }

  std::string WriteBlob(const std::string& blob, const fs::path& partial) const {
    const std::string shellPath = GitShellPath(PathToUtf8(partial));
    if (shellPath.empty()) return "Git的命令行无法写入\"" + PathToUtf8(partial) + "\"";
    std::string output;
    // The shell's redirection sends the blob straight to the partial file, so its bytes do not
    // pass through output, which is used here only for the failure text. Both arguments are quoted
    // because the path may hold blanks or other characters the shell would interpret.
    if (!FRepo.Run("git cat-file blob " + ShellQuote(blob) + " > " + ShellQuote(shellPath), output))
      return "从备份库中读取失败：" + TrimBlanksAndControls(output);
    return "";
  }

  std::string PlaceFile(const fs::path& partial, const fs::path& target, const TBackupFile& file,
                        TRestoreOutcome& outcome) const {
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    // The status is that of the entry itself, not of what a link points to. A link at the target
    // therefore never counts as unchanged and is renamed aside as a link.
    if (fs::is_regular_file(status) && SameBytes(partial, target)) {
      ++outcome.Unchanged;
      return "";
    }
    if (fs::exists(status)) {
      const std::string aside = KeptAsideName(PathToUtf8(target), FStamp);
      fs::rename(target, PathFromUtf8(aside), ec);
      if (ec) return "无法把现有的\"" + PathToUtf8(target) + "\"改名保留：" + ErrorCodeText(ec);
      // Noted at once, before the new file is in place: if the last rename fails, the old file
      // still lies under its new name and the outcome must say where.
      outcome.KeptAside.emplace_back(PathToUtf8(target), aside);
    }
    // Set before the rename, so that the file appears under its real name with the permission
    // already on it.
    if (file.Executable) SetFileExecutable(PathToUtf8(partial));
    fs::rename(partial, target, ec);
    if (ec) return "无法写入\"" + PathToUtf8(target) + "\"：" + ErrorCodeText(ec);
    outcome.Written.push_back(PathToUtf8(target));
    return "";
  }

  const TWorkRepo& FRepo;
  fs::path FDestination;
  std::string FStamp;
};

}  // namespace

std::vector<TBackupFile> MissingFiles(const std::vector<TBackupFile>& files) {
  std::vector<TBackupFile> missing;
  for (const auto& file : files)
    if (file.State == TFileState::Missing) missing.push_back(file);
  return missing;
}

// Returns empty text for a path that may be joined to a destination, otherwise the reason against
// it. "/x", "a/../b", "a//b" and "a/" are all refused, as is a name that FileNameProblem objects
// to.
std::string StoredPathProblem(const std::string& path) {
  if (path.empty() || path.front() == '/') return "\"" + path + "\"不是文件夹内的路径";
  for (const std::string& name : SplitNonEmpty(path, '/')) {
    if (name == "..") return "\"" + path + "\"会指到文件夹之外";
    if (std::string problem = FileNameProblem(name); !problem.empty())
      return "\"" + path + "\"无法在这个系统上保存：" + problem;
  }
  // path.back() can be read here because an empty path was refused at the top.
  if (path.find("//") != std::string::npos || path.back() == '/') return "\"" + path + "\"不是文件的路径";
  return "";
}

std::string KeptAsideName(const std::string& file, const std::string& stamp) {
  const fs::path path = PathFromUtf8(file);
  const std::string stem = PathToUtf8(path.stem()), extension = PathToUtf8(path.extension());
  // Counts up until a name is free: "notes.txt" becomes "notes (恢复前 2024-05-01 1345).txt", then
  // the same with " 2" before the bracket. The extension stays last so that the file still opens
  // with its program. A link whose target is gone also counts as taken, because the link itself is
  // looked at.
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
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Called before file i with i files dealt with; false stops before that file, and those
    // already restored stay in place.
    if (progress && !progress(i, files.size(), files[i].Path)) {
      outcome.Cancelled = true;
      break;
    }
    if (std::string problem = restorer.Restore(files[i], outcome); !problem.empty())
      outcome.Failed.emplace_back(files[i].Path, problem);
  }
  // A final call with both counts equal and no path marks the end; its answer is ignored.
  if (progress && !outcome.Cancelled) progress(files.size(), files.size(), "");
  return outcome;
}

}  // namespace lanqi
