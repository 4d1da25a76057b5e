#include "backup/restore/backup_history.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "backup/chunks/chunked_path.h"
#include "backup/git/failure_advice.h"
#include "backup/git/git_refs.h"
#include "backup/git/missing_objects.h"
#include "backup/protocol/shell_quote.h"
#include "backup/restore/changed_files_cache.h"
#include "backup/restore/store_packs.h"
#include "backup/run/local_repair.h"
#include "backup/server/plan_key.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

// A record starts on a line of its own with this mark; its fields are split by the other one.
constexpr char RecordMark = '\x01';
constexpr char FieldMark = '\x1f';

// One header line per commit, then (withChanges) one raw line per file it added, changed or
// removed (renames as a removal and an addition): no setting or language of the user's git
// changes it, and it reads no file's bytes, so a partial copy fetches nothing for it. revisions:
// the ref, or "--no-walk=unsorted --stdin" for the commits named on the input.
std::string LogCommand(const std::string& revisions, bool withChanges) {
  return std::string("git -c log.showSignature=false -c core.quotePath=false log --first-parent --no-color "
                     "--no-renames ") +
         (withChanges ? "--raw " : "") + "--date=format-local:'%Y-%m-%d %H:%M:%S' --format='%x01%H%x1f%cd%x1f%s' " +
         revisions + " --";
}

// ":OLDMODE NEWMODE OLDID NEWID STATUS<TAB>path"; the stored path, or empty for any other line.
std::string RawLinePath(const std::string& line) {
  const auto tab = line.find('\t');
  return line.starts_with(':') && tab != std::string::npos ? line.substr(tab + 1) : std::string();
}

// A backup is marked when it is earlier than the one before it.
void MarkWrongClocks(std::vector<TBackupRecord>& records) {
  for (std::size_t i = 0; i + 1 < records.size(); ++i) records[i].ClockWrong = records[i].Time < records[i + 1].Time;
}

bool IsBackupStore(const std::string& folder) {
  std::error_code ec;
  const fs::path path = PathFromUtf8(folder);
  return fs::is_regular_file(path / "HEAD", ec) && fs::is_directory(path / "objects", ec);
}

}  // namespace

bool OpenBackupStore(const std::string& folder, const std::string& userName, const std::string& remoteUrl,
                     std::string& output) {
  const TWorkRepo store(folder);
  if (!IsBackupStore(folder)) {
    std::error_code ec;
    fs::create_directories(PathFromUtf8(folder), ec);
    if (ec) {
      output = "无法创建文件夹\"" + folder + "\"：" + ErrorCodeText(ec);
      return false;
    }
    if (const TGitResult made = store.Run("git init --bare --quiet"); !made) {
      output = made.Output;
      return false;
    }
  }
  // A partial copy of the plan's own repository (a store of an earlier version, which fetched
  // everything, becomes one too): the server gives what it lacks when it is needed.
  const std::string url = ShellQuote(remoteUrl);
  if (const TGitResult set = store.Run(
          "git config remote.origin.url " + url + " && git config remote.origin.promisor true && "
          "git config remote.origin.partialclonefilter " + PartialCopyFilter +
          " && git config core.repositoryformatversion 1 && git config extensions.partialclone origin");
      !set) {
    output = set.Output;
    return false;
  }
  // Its fetches go with this computer's key of the plan, as the folder's own would.
  return UseSshSettingsIn(store, userName, output);
}

std::vector<TBackupRecord> ParseBackupLog(const std::string& output) {
  std::vector<TBackupRecord> records;
  // The chunks and manifest of a chunked file that changed are one changed file.
  std::set<std::string> changed;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() == RecordMark) {
      const auto fields = SplitNonEmpty(line.substr(1), FieldMark);
      if (fields.size() >= 2 && IsObjectId(fields[0])) {
        records.push_back({fields[0], fields[1], fields.size() > 2 ? fields[2] : std::string(), 0});
        changed.clear();
      }
    } else if (const std::string path = RawLinePath(line); !records.empty() && !path.empty()) {
      if (changed.insert(ReadStoredPath(path).Path).second) ++records.back().ChangedFiles;
    }
  }
  MarkWrongClocks(records);
  return records;
}

std::vector<TBackupRecord> WithLocalBackups(const std::vector<TBackupRecord>& stored,
                                            const std::vector<TBackupRecord>& local) {
  std::set<std::string> known;
  for (const TBackupRecord& record : stored) known.insert(record.Commit);
  std::vector<TBackupRecord> records;
  for (const TBackupRecord& record : local) {
    if (known.contains(record.Commit)) break;
    records.push_back(record);
  }
  records.insert(records.end(), stored.begin(), stored.end());
  MarkWrongClocks(records);
  return records;
}

const TBackupRecord* BackupAt(const std::vector<TBackupRecord>& backups, const std::string& time) {
  const TBackupRecord* chosen = nullptr;
  std::string madeBy;  // the latest time recorded up to each backup, oldest first
  for (auto backup = backups.rbegin(); backup != backups.rend(); ++backup) {
    madeBy = std::max(madeBy, backup->Time);
    if (madeBy > time) break;
    chosen = &*backup;
  }
  return chosen;
}

namespace {

// The damage git's words tell of, kept in the history: true when they do.
bool TellsOfDamage(const TGitResult& failed, TBackupHistory& history) {
  if (!LooksLikeDamage(failed.Output)) return false;
  history = {};
  history.Damage = FirstProblemLine(failed.Output);
  history.SourceLine = "本地备份库已损坏（" + history.Damage + "），无法从中读取备份记录";
  return true;
}

// A log that failed: the repository's damage, or a history whose source is none.
void TellsOfFailedLog(const TGitResult& logged, TBackupHistory& history) {
  if (TellsOfDamage(logged, history)) return;
  history.Source = THistorySource::None;
  history.SourceLine = "读取备份记录失败：" + LastLine(logged.Output);
  history.Backups.clear();
}

// The records of the history's ref.
void ReadRecords(const TWorkRepo& repo, TBackupHistory& history) {
  if (const TGitResult logged = repo.Run(LogCommand(ShellQuote(history.Ref), true)); logged)
    history.Backups = ParseBackupLog(logged.Output);
  else
    TellsOfFailedLog(logged, history);
}

// The records of a store's ref: the changes read only of the backups not counted before.
void ReadStoreRecords(const TWorkRepo& store, TBackupHistory& history) {
  const TGitResult listed = store.Run(LogCommand(ShellQuote(history.Ref), false));
  if (!listed) return TellsOfFailedLog(listed, history);
  history.Backups = ParseBackupLog(listed.Output);
  const std::map<std::string, int> counted = ReadChangedFileCounts(store.Folder());
  std::string uncounted;
  for (TBackupRecord& record : history.Backups)
    if (const auto known = counted.find(record.Commit); known != counted.end())
      record.ChangedFiles = known->second;
    else
      uncounted += record.Commit + "\n";
  if (uncounted.empty()) return;
  const TGitResult logged = store.RunWithInput(LogCommand("--no-walk=unsorted --stdin", true), uncounted);
  if (!logged) return TellsOfFailedLog(logged, history);
  std::map<std::string, int> read;
  for (const TBackupRecord& record : ParseBackupLog(logged.Output)) read[record.Commit] = record.ChangedFiles;
  for (TBackupRecord& record : history.Backups)
    if (const auto count = read.find(record.Commit); count != read.end()) record.ChangedFiles = count->second;
  KeepChangedFileCounts(store.Folder(), history.Backups);
}

}  // namespace

TBackupHistory ReadBackupHistory(const TWorkRepo& store) {
  TBackupHistory history;
  history.Ref = ServerBackupsRef;
  const std::string fetch = std::string("git fetch --no-tags --quiet --filter=") + PartialCopyFilter + " origin " +
                            ShellQuote(std::string("+") + BackupBranchRef + ":" + ServerBackupsRef);
  if (const TGitResult fetched = store.Run(fetch); fetched) {
    history.Source = THistorySource::Server;
    history.SourceLine = "备份记录读自服务器";
    JoinStorePacks(store);
  } else if (TellsOfDamage(fetched, history)) {
    return history;
  } else {
    history.Source = THistorySource::LocalRepository;
    history.SourceLine = "无法从服务器读取备份记录（" + AdvisedWords(LastLine(fetched.Output)) + "）";
    if (!store.Run("git rev-parse -q --verify " + ShellQuote(history.Ref + "^{commit}"))) return history;
    history.SourceLine += "，以下是本机上次从服务器读到的备份记录";
  }
  ReadStoreRecords(store, history);
  return history;
}

TBackupHistory ReadLocalBackupHistory(const TWorkRepo& repo) {
  TBackupHistory history;
  if (!repo.HasOwnRepository()) {
    history.SourceLine = "文件夹\"" + repo.Folder() + "\"中没有本地备份库";
    return history;
  }
  history.Source = THistorySource::LocalRepository;
  history.Ref = BackupBranchRef;
  history.SourceLine = "以下是本地备份库中的备份记录";
  // No branch yet is no backup yet; a repository git cannot read is damaged.
  if (const TGitResult found = repo.Run("git rev-parse -q --verify " + ShellQuote(history.Ref + "^{commit}")); !found) {
    TellsOfDamage(found, history);
    return history;
  }
  ReadRecords(repo, history);
  return history;
}

}  // namespace lanqi
