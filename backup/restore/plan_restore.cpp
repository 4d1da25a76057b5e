/*
 * Gathers a plan's backups from two repositories, the work folder's own and this computer's store,
 * and restores chosen files from them. ReadPlanBackups decides which repository is read first, and
 * the store steps in where that one cannot give a listing or a file's bytes. RunRestore writes the
 * files, pausing the automatic backups when the destination is the work folder itself, and then
 * logs the outcome. The preview, question and outcome texts are worked out from the file states
 * and the counts alone.
 */
#include "backup/restore/plan_restore.h"

#include <algorithm>
#include <filesystem>

#include "backup/git/os_utils.h"
#include "backup/server/plan_key.h"
#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "core/work_stop.h"
#include "platform/folders.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

std::string Count(std::size_t number) { return std::to_string(number); }

// A path of slashes alone becomes empty, which FilesUnder takes as the whole backup.
std::string WithoutTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::vector<TBackupFile> FilesToWrite(const std::vector<TBackupFile>& files) {
  std::vector<TBackupFile> toWrite;
  for (const auto& file : files)
    if (file.State != TFileState::Same) toWrite.push_back(file);
  return toWrite;
}

// The lines for single files come first and the summary last, at the level RestoreOutcomeLevel
// gives the whole restore.
void LogOutcome(TdmLocalDB& localDB, const TRestoreRequest& request, const TRestoreOutcome& outcome) {
  for (const auto& [file, aside] : outcome.KeptAside)
    localDB.AddBkupLog(RestoreLogName, llInfo, "现有的\"" + file + "\"已改名保留为\"" + aside + "\"");
  for (const auto& [path, why] : outcome.Failed)
    localDB.AddBkupLog(RestoreLogName, llError, "未能恢复\"" + path + "\"：" + why);
  localDB.AddBkupLog(RestoreLogName, RestoreOutcomeLevel(outcome), RestoreOutcomeLine(request, outcome));
}

// The backups as this computer's store has them, fetched from the server when it answers.
bool ReadFromStore(TPlanBackups& backups) {
  const std::string store = BackupStoreFolder(backups.UserName);
  std::string output;
  // Cleared before opening: ReadPlanBackups ignores the result, so an empty StoreFolder is what
  // tells later readers that there is no store to turn to.
  backups.StoreFolder.clear();
  backups.History = {};
  if (!OpenBackupStore(store, backups.UserName, backups.RemoteUrl, output)) {
    backups.History.SourceLine = "无法建立本机的备份库副本\"" + store + "\"：" + output;
    return false;
  }
  backups.StoreFolder = store;
  backups.History = ReadBackupHistory(TWorkRepo(store));
  return true;
}

// The store, with the backup in it; empty when it cannot have it.
std::string StoreHolding(const std::string& userName, const std::string& remoteUrl, const std::string& commit) {
  TPlanBackups stored{userName, remoteUrl, {}, {}, {}};
  if (remoteUrl.empty() || !ReadFromStore(stored)) return "";
  // A store that opens may still lack the commit, for example a backup that was never pushed.
  for (const auto& backup : stored.History.Backups)
    if (backup.Commit == commit) return stored.StoreFolder;
  return "";
}

bool ReadsTheStore(const std::string& repoFolder, const std::string& userName) {
  return repoFolder == BackupStoreFolder(userName);
}

// The files the folder's repository could not give, from the store: read again there, their
// manifests too, and restored; their first failures give way to what became of them.
void RestoreUnreadableFromStore(const TRestoreRequest& request, TRestoreOutcome& outcome, const TRestoreProgress& progress) {
  // With no unreadable paths FilesUnder would return every file and the whole backup would be
  // restored again, so this check must stay ahead of it. A request that already read the store
  // gains nothing from a second reading.
  if (outcome.Unreadable.empty() || outcome.Cancelled || ReadsTheStore(request.RepoFolder, request.UserName)) return;
  const std::string store = StoreHolding(request.UserName, request.RemoteUrl, request.Backup.Commit);
  if (store.empty()) return;
  const TBackupFiles files = ReadBackupFiles(TWorkRepo(store), request.Backup.Commit, request.Destination);
  if (!files.Read) return;
  // This pass has its own step counts, so the progress starts again from zero with only these
  // files in its total.
  const TRestoreOutcome again = RestoreFiles(TWorkRepo(store), FilesUnder(files.Files, outcome.Unreadable),
                                             request.Destination, progress);
  // Must run before the merge below: the second pass may fail on the same paths, and erasing later
  // would drop those new reasons too. It also needs the old Unreadable list, which is replaced
  // further down.
  std::erase_if(outcome.Failed, [&outcome](const auto& failure) {
    return std::find(outcome.Unreadable.begin(), outcome.Unreadable.end(), failure.first) != outcome.Unreadable.end();
  });
  outcome.Written.insert(outcome.Written.end(), again.Written.begin(), again.Written.end());
  outcome.KeptAside.insert(outcome.KeptAside.end(), again.KeptAside.begin(), again.KeptAside.end());
  outcome.Failed.insert(outcome.Failed.end(), again.Failed.begin(), again.Failed.end());
  outcome.Unreadable = again.Unreadable;
  outcome.Unchanged += again.Unchanged;
  outcome.Cancelled = again.Cancelled;
}

}  // namespace

std::string BackupStoreFolder(const std::string& userName) {
  // The folder name is appended directly, so GetAppFolder has to end with a separator. Each user
  // name has its own store.
  return GetAppFolder() + "恢复" + PathDelim + userName + ".git";
}

TPlanBackups ReadPlanBackups(const TBkupPlan& plan, const TBkupServer& server) {
  TPlanBackups backups;
  backups.UserName = plan.UserName;
  if (!IsGitInstalled()) {
    backups.History.SourceLine = "这台电脑尚未安装Git软件，无法读取备份";
    return backups;
  }
  try {
    backups.RemoteUrl = server.RemoteUrl(plan.UserName);
  } catch (const EAppError& e) {
    // The error's words take the place of the list, and both folders stay empty.
    backups.History.SourceLine = e.what();
    return backups;
  }
  ReadFromStore(backups);
  const TWorkRepo folder(plan.BkupPath);
  // The work folder's own repository is preferred for reading files. Without one the store is
  // used, which may be empty here if it could not be opened.
  backups.RepoFolder = folder.HasOwnRepository() ? plan.BkupPath : backups.StoreFolder;
  // Merging is only for a work folder with its own repository and a list that did not come from
  // the server; a server list is returned as it is.
  if (backups.RepoFolder != plan.BkupPath || backups.History.Source == THistorySource::Server) return backups;
  const TBackupHistory local = ReadLocalBackupHistory(folder);
  if (!local.Damage.empty()) {
    // Later listings and restores go by RepoFolder, so it is moved off the damaged repository. The
    // damage is told before the store's own line.
    backups.RepoFolder = backups.StoreFolder;
    backups.History.SourceLine = local.SourceLine + "；" + backups.History.SourceLine;
    return backups;
  }
  if (local.Source == THistorySource::None) {
    backups.History.SourceLine += "；未能列出本地备份库中尚未推送到服务器的备份（" + local.SourceLine + "）";
    return backups;
  }
  // Taken before the merge, since growth is the only sign that the work folder added something.
  // With 40 stored backups and 2 newer local ones the merged list has 42 and the source line is
  // extended; with 40 again it stays as it was.
  const std::size_t stored = backups.History.Backups.size();
  backups.History.Backups = WithLocalBackups(backups.History.Backups, local.Backups);
  if (backups.History.Backups.size() == stored) return backups;
  backups.History.Source = THistorySource::LocalRepository;
  backups.History.SourceLine += stored == 0 ? "，以下是本地备份库中的备份记录" : "，以及本地备份库中尚未推送到服务器的备份";
  return backups;
}

// Tries RepoFolder, then the store if it is a different one. When neither can be read, the first
// result is returned, so the caller sees what the preferred repository answered.
TBackupFiles ReadPlanBackupFiles(const TPlanBackups& backups, const std::string& commit, const std::string& folderNow) {
  TBackupFiles files = ReadBackupFiles(TWorkRepo(backups.RepoFolder), commit, folderNow);
  if (files.Read || backups.StoreFolder.empty() || backups.StoreFolder == backups.RepoFolder) return files;
  TBackupFiles stored = ReadBackupFiles(TWorkRepo(backups.StoreFolder), commit, folderNow);
  return stored.Read ? stored : files;
}

// No paths means all files. A path picks the file of that name or everything below it: "docs/"
// matches "docs/a.txt" but not "docs2/a.txt", because the slash is part of the prefix. The files
// keep their order.
std::vector<TBackupFile> FilesUnder(const std::vector<TBackupFile>& files, const std::vector<std::string>& paths) {
  if (paths.empty()) return files;
  std::vector<TBackupFile> chosen;
  for (const auto& file : files)
    for (const std::string& given : paths) {
      const std::string path = WithoutTrailingSlashes(given);
      if (path.empty() || file.Path == path || file.Path.starts_with(path + "/")) {
        chosen.push_back(file);
        // Overlapping paths such as "docs" and "docs/a.txt" must not choose a file twice.
        break;
      }
    }
  return chosen;
}

// Both paths are resolved through links and ".." before they are compared, so different spellings
// of one folder match. The weak form also accepts a destination that does not exist yet. A path
// that cannot be resolved counts as another place.
bool IsOriginalPlace(const TRestoreRequest& request) {
  std::error_code ec;
  const fs::path destination = fs::weakly_canonical(PathFromUtf8(request.Destination), ec);
  if (ec) return false;
  const fs::path work = fs::weakly_canonical(PathFromUtf8(request.WorkFolder), ec);
  return !ec && destination == work;
}

// Counts from the states read earlier, without looking at the disk. With 3 files Same, 2 Changed
// and 1 Missing it gives Same 3, Written 3 and KeptAside 2, as a missing file has nothing in its
// way.
TRestorePreview PreviewRestore(const std::vector<TBackupFile>& files) {
  TRestorePreview preview;
  for (const auto& file : files) {
    if (file.State == TFileState::Same) {
      ++preview.Same;
      continue;
    }
    ++preview.Written;
    if (file.State == TFileState::Changed) ++preview.KeptAside;
  }
  return preview;
}

std::string RestoreQuestion(const TRestoreRequest& request) {
  const TRestorePreview preview = PreviewRestore(request.Files);
  std::string text = "将从\"" + request.UserName + "\"在" + request.Backup.Time + "的备份中恢复" + Count(preview.Written) +
                     "个文件到" + (IsOriginalPlace(request) ? "原位置" : "") + "\"" + request.Destination + "\"。";
  if (preview.KeptAside > 0)
    text += "\n其中" + Count(preview.KeptAside) +
            "个现有文件与备份不同，会先改名保留在原处，名称为\"名称 (恢复前 日期 时间).扩展名\"。";
  if (preview.Same > 0) text += "\n另有" + Count(preview.Same) + "个文件与备份相同，不必写入。";
  return text + "\n确定要恢复吗？";
}

// Returns nothing, and logs nothing, when the automatic backups could not be paused and no stop
// was asked for. In other cases, a cancelled restore or an uncreatable destination included, the
// outcome is logged and returned.
std::optional<TRestoreOutcome> RunRestore(TDaemonLink& daemon, TdmLocalDB& localDB, const TRestoreRequest& request,
                                          const TRestoreProgress& progress) {
  TRestoreOutcome outcome;
  const auto restore = [&] {
    if (!ForceDirectories(request.Destination)) {
      outcome.Failed.emplace_back(request.Destination, "无法创建这个文件夹");
      return;
    }
    // Files marked as holding the stored bytes already are not read from the repository again.
    const auto toWrite = FilesToWrite(request.Files);
    // This assignment replaces the whole outcome, so whatever is added to it has to come
    // afterwards.
    outcome = RestoreFiles(TWorkRepo(request.RepoFolder), toWrite, request.Destination, progress);
    RestoreUnreadableFromStore(request, outcome, progress);
    // Adds the files left out of toWrite. Of 10 files with 7 to write, 2 of which turn out to hold
    // the stored bytes, Unchanged becomes 2 + 3 = 5.
    outcome.Unchanged += request.Files.size() - toWrite.size();
  };
  if (!IsOriginalPlace(request))
    restore();
  else if (!WhileAutoBackupsPaused(daemon, restore)) {
    // Stopped while it waited for the daemon to pause: cancelled before any file was written.
    if (!StopRequested()) return std::nullopt;
    outcome.Cancelled = true;
  }
  LogOutcome(localDB, request, outcome);
  return outcome;
}

// The number written is always given, even when it is 0; the other counts appear only when above
// zero.
std::string RestoreOutcomeLine(const TRestoreRequest& request, const TRestoreOutcome& outcome) {
  std::string line = "从\"" + request.UserName + "\"在" + request.Backup.Time + "的备份恢复到" +
                     (IsOriginalPlace(request) ? "原位置" : "") + "\"" + request.Destination + "\"" +
                     (outcome.Cancelled ? "（已取消）" : "") + "：写入" + Count(outcome.Written.size()) + "个文件";
  if (!outcome.KeptAside.empty()) line += "，" + Count(outcome.KeptAside.size()) + "个现有文件已改名保留";
  if (outcome.Unchanged > 0) line += "，" + Count(outcome.Unchanged) + "个文件与备份相同";
  if (!outcome.Failed.empty()) line += "，" + Count(outcome.Failed.size()) + "个文件未能恢复";
  return line;
}

// Failures outrank cancelling: a restore cancelled after one file failed is logged as an error,
// not a warning.
TLogLevel RestoreOutcomeLevel(const TRestoreOutcome& outcome) {
  if (!outcome.Failed.empty()) return llError;
  return outcome.Cancelled ? llWarn : llSucc;
}

}  // namespace lanqi
