#include "backup/restore/backup_restore.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "backup/store/date_time.h"
#include "backup/chunks/chunked_path.h"
#include "backup/git/blob_reader.h"
#include "backup/git/failure_advice.h"
#include "backup/git/missing_objects.h"
#include "core/text_utils.h"
#include "core/work_stop.h"
#include "core/utf8_path.h"
#include "platform/files.h"
#include "platform/new_file.h"
#include "platform/machine.h"
#include "platform/digest.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// Beside its file while it is written; renamed to the file's name once whole.
constexpr const char* PartialSuffix = ".恢复中";

// name followed by tail, name cut short by whole characters where the two would make too long a
// name for the system (a backed-up name may fill the limit alone).
std::string FittedName(std::string name, const std::string& tail) {
  while (!name.empty() && !FileNameLengthFits(name + tail)) name.resize(Utf8CutLength(name, name.size() - 1));
  return name + tail;
}

// What an earlier restore left under the partial name goes first; a link there is removed
// itself, never followed; a folder of that name is the user's and stays.
std::string ClearPartial(const fs::path& partial) {
  std::error_code ec;
  const auto status = fs::symlink_status(partial, ec);
  if (!fs::exists(status)) return "";
  const std::string name = PathToUtf8(partial);
  if (!IsLinkEntry(name) && fs::is_directory(status)) return "\"" + name + "\"是文件夹，恢复时要用这个名字写临时文件";
  if (!fs::remove(partial, ec)) return "无法删除上次恢复留下的\"" + name + "\"：" + ErrorCodeText(ec);
  return "";
}

// This form of std::equal also compares lengths, so a file that is just the beginning of the other
// differs. A file that cannot be opened counts as different, which makes PlaceFile keep it aside
// instead of reporting it as unchanged.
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
  // The last name is the file itself and is left out: for "a/b/c.txt" this goes through "a" and
  // "a/b". Going from the top down finds a link before anything is created below it.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    folder /= PathFromUtf8(names[i]);
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (IsLinkEntry(PathToUtf8(folder))) return "\"" + PathToUtf8(folder) + "\"是链接，不会跟随它写到别处";
    if (fs::exists(status) && !fs::is_directory(status)) return "\"" + PathToUtf8(folder) + "\"不是文件夹";
    // create_directory also returns false without an error when the folder has appeared meanwhile,
    // so only a set error code counts as a failure.
    if (!fs::exists(status) && !fs::create_directory(folder, ec) && ec)
      return "无法创建文件夹\"" + PathToUtf8(folder) + "\"：" + ErrorCodeText(ec);
  }
  return "";
}

class TRestorer {
 public:
  TRestorer(const TWorkRepo& repo, const std::string& destination, const TRestoreProgress& progress)
      : FReader(repo), FDestination(PathFromUtf8(destination)), FStamp(KeptAsideStamp()), FProgress(progress) {}

  // Writes the file beside its place and puts it there; the reason when it could not be. step
  // tells the progress where the restore is.
  std::string Restore(const TBackupFile& file, TRestoreStep& step, TRestoreOutcome& outcome) {
    std::string problem = StoredPathProblem(file.Path);
    if (problem.empty()) problem = PrepareFolders(FDestination, SplitNonEmpty(file.Path, '/'));
    if (!problem.empty()) return problem;
    // Named with the system's one separator, as every path the restore reports.
    const fs::path target = FDestination / PathFromUtf8(file.Path).make_preferred();
    const fs::path partial = target.parent_path() / PathFromUtf8(FittedName(PathToUtf8(target.filename()), PartialSuffix));
    if (problem = ClearPartial(partial); !problem.empty()) return problem;
    FUnreadable = false;
    problem = file.Link ? MakePartialLink(file, partial, step) : WritePartial(file, partial, step);
    if (FUnreadable && !problem.empty()) outcome.Unreadable.push_back(file.Path);
    if (problem.empty() && !FCancelled) problem = PlaceFile(partial, target, file, outcome);
    std::error_code ec;
    fs::remove(partial, ec);
    return problem;
  }

  bool Cancelled() const { return FCancelled; }

 private:
  static std::string KeptAsideStamp() {
    std::string stamp = FormatDateTimeMinutes(LocalNowDateTime());  // "yyyy-mm-dd hh:nn"
    // A colon is not allowed in Windows file names: "2024-05-01 09:30" becomes "2024-05-01 0930".
    stamp.erase(stamp.rfind(':'), 1);
    return stamp;
  }

  // The repository could not give the file's bytes: set where a problem is the repository's.
  std::string Unreadable(const std::string& problem) {
    FUnreadable = true;
    return problem;
  }

  std::string MakePartialLink(const TBackupFile& file, const fs::path& partial, TRestoreStep& step) {
    if (file.LinkTarget.empty()) return Unreadable("备份中这个链接指向哪里无法读取");
    if (std::string problem = MakeLinkEntry(PathToUtf8(partial), file.LinkTarget); !problem.empty())
      return "这是指向\"" + file.LinkTarget + "\"的链接，在这台电脑上无法创建链接：" + problem;
    step.BytesDone += file.Size;
    step.FileBytesDone += file.Size;
    return "";
  }

  std::string WritePartial(const TBackupFile& file, const fs::path& partial, TRestoreStep& step) {
    if (file.Chunked && file.Sha256.empty()) return Unreadable("备份中这个文件的清单无法读取或与它的数据不符");
    // Made new: a link put under this name meanwhile is never written through.
    TNewFile stream(PathToUtf8(partial));
    if (!stream.Opened()) return "无法写入\"" + PathToUtf8(partial) + "\"";
    TSha256 digest;
    std::string problem;
    bool written = true;
    const auto sink = [&](std::string_view piece) {
      written = stream.Write(piece);
      if (file.Chunked) digest.Update(piece);
      step.BytesDone += piece.size();
      step.FileBytesDone += piece.size();
      if (FProgress && !FProgress(step)) FCancelled = true;
      return written && !FCancelled;
    };
    for (const std::string& blob : file.Chunked ? file.Chunks : std::vector<std::string>{file.Blob})
      if (!FReader.Read(blob, sink, problem)) {
        // Stopped work ends the reading git at once: the file is left as it was, as cancelled.
        if (StopRequested()) FCancelled = true;
        if (FCancelled) return "";
        return problem.empty() ? "无法写入\"" + PathToUtf8(partial) + "\"" : Unreadable("从备份库中读取失败：" + problem);
      }
    if (!stream.Close()) return "无法写入\"" + PathToUtf8(partial) + "\"";
    if (file.Chunked && (step.FileBytesDone != file.Size || digest.HexDigest() != file.Sha256))
      return Unreadable("从备份中拼出的文件与备份时的校验值不符，没有写入");
    return "";
  }

  std::string PlaceFile(const fs::path& partial, const fs::path& target, const TBackupFile& file,
                        TRestoreOutcome& outcome) const {
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    const std::string place = PathToUtf8(target);
    const bool same = file.Link ? IsLinkEntry(place) && LinkTarget(place) == file.LinkTarget
                                : fs::is_regular_file(status) && SameBytes(partial, target);
    if (same) {
      ++outcome.Unchanged;
      return "";
    }
    if (fs::exists(status)) {
      const std::string aside = KeptAsideName(PathToUtf8(target), FStamp);
      fs::rename(target, PathFromUtf8(aside), ec);
      if (ec) return "无法把现有的\"" + PathToUtf8(target) + "\"改名保留：" + ErrorCodeText(ec);
      outcome.KeptAside.emplace_back(PathToUtf8(target), aside);
    }
    if (file.Executable && !file.Link) SetFileExecutable(PathToUtf8(partial));
    fs::rename(partial, target, ec);
    if (ec) return "无法写入\"" + PathToUtf8(target) + "\"：" + ErrorCodeText(ec);
    outcome.Written.push_back(PathToUtf8(target));
    return "";
  }

  TBlobReader FReader;
  fs::path FDestination;
  std::string FStamp;
  const TRestoreProgress& FProgress;
  bool FCancelled = false;
  bool FUnreadable = false;
};

}  // namespace

std::string RestoreStepText(const TRestoreStep& step) {
  // The file at hand counts as one more than those done: 11 done of 2000 shows "12/2000". The
  // minimum keeps the last step at "2000/2000".
  std::string text = std::to_string(std::min(step.FilesDone + 1, step.Files)) + "/" + std::to_string(step.Files) + " " + step.Path;
  if (step.FileBytes > ChunkedFileThreshold)
    text += "（" + FileSizeText(step.FileBytesDone) + " / " + FileSizeText(step.FileBytes) + "）";
  return text;
}

int RestoreStepPercent(const TRestoreStep& step) {
  // Rounded down, so 999 of 1000 bytes is 99. When the files hold no bytes at all the count of
  // files decides, and an empty restore is at 100.
  if (step.Bytes > 0) return static_cast<int>(step.BytesDone * 100 / step.Bytes);
  return step.Files == 0 ? 100 : static_cast<int>(step.FilesDone * 100 / step.Files);
}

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
  // The separate names do not show a doubled or trailing slash, so "a//b" and "a/" are caught in
  // the whole text.
  if (path.find("//") != std::string::npos || path.back() == '/') return "\"" + path + "\"不是文件的路径";
  return "";
}

std::string KeptAsideName(const std::string& file, const std::string& stamp) {
  const fs::path path = PathFromUtf8(file);
  const std::string stem = PathToUtf8(path.stem()), extension = PathToUtf8(path.extension());
  for (int number = 1;; ++number) {
    const std::string mark = " (恢复前 " + stamp + (number > 1 ? " " + std::to_string(number) : "") + ")";
    const fs::path candidate = path.parent_path() / PathFromUtf8(FittedName(stem, mark + extension));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return PathToUtf8(candidate);
  }
}

TRestoreOutcome RestoreFiles(const TWorkRepo& repo, const std::vector<TBackupFile>& files,
                             const std::string& destination, const TRestoreProgress& progress) {
  TRestoreOutcome outcome;
  // The bytes a partial copy lacks come first, all in one fetch; the files that need what it
  // could not fetch fail alone, before their reading would ask the server for each piece again.
  std::vector<std::string> needed;
  for (const TBackupFile& file : files)
    if (file.Chunked) needed.insert(needed.end(), file.Chunks.begin(), file.Chunks.end());
    else if (!file.Link) needed.push_back(file.Blob);
  const TMissingFetch fetched = FetchMissingObjects(repo, needed);
  const auto lacksBytes = [&fetched](const TBackupFile& file) {
    if (fetched.Missing.contains(file.Blob)) return true;
    return std::any_of(file.Chunks.begin(), file.Chunks.end(), [&](const std::string& id) { return fetched.Missing.contains(id); });
  };
  TRestorer restorer(repo, destination, progress);
  TRestoreStep step;
  step.Files = files.size();
  for (const TBackupFile& file : files) step.Bytes += file.Size;
  for (const TBackupFile& file : files) {
    step.Path = file.Path;
    step.FileBytesDone = 0;
    step.FileBytes = file.Size;
    if (progress && !progress(step)) {
      outcome.Cancelled = true;
      break;
    }
    if (!file.Link && lacksBytes(file)) {
      outcome.Failed.emplace_back(file.Path, "无法从服务器取回这个文件的内容：" + AdvisedWords(LastLine(fetched.Step.Output)));
      outcome.Unreadable.push_back(file.Path);
    } else if (std::string problem = restorer.Restore(file, step, outcome); !problem.empty()) {
      outcome.Failed.emplace_back(file.Path, problem);
    }
    if ((outcome.Cancelled = restorer.Cancelled())) break;
    ++step.FilesDone;
  }
  if (progress && !outcome.Cancelled) {
    step.Path.clear();
    step.FileBytesDone = step.FileBytes = 0;
    progress(step);
  }
  return outcome;
}

}  // namespace lanqi
