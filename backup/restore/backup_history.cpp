#include "backup/restore/backup_history.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "backup/chunks/chunked_path.h"
#include "backup/git/git_refs.h"
#include "backup/protocol/shell_quote.h"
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

// One header line per commit, then one numstat line per file it added, changed or removed
// (renames as a removal and an addition): no setting or language of the user's git changes it.
std::string LogCommand(const std::string& ref) {
  return "git -c log.showSignature=false -c core.quotePath=false log --first-parent --no-color --no-renames --numstat "
         "--date=format-local:'%Y-%m-%d %H:%M:%S' --format='%x01%H%x1f%cd%x1f%s' " +
         ShellQuote(ref) + " --";
}

// "added<TAB>removed<TAB>path", the counts in digits or "-" for a binary file.
bool IsNumstatLine(const std::string& line) {
  const auto first = line.find('\t');
  if (first == 0 || first == std::string::npos) return false;
  const auto second = line.find('\t', first + 1);
  return second != std::string::npos && line.find_first_not_of("0123456789-") == first;
}

bool IsBackupStore(const std::string& folder) {
  std::error_code ec;
  const fs::path path = PathFromUtf8(folder);
  return fs::is_regular_file(path / "HEAD", ec) && fs::is_directory(path / "objects", ec);
}

}  // namespace

bool OpenBackupStore(const std::string& folder, const std::string& userName, std::string& output) {
  if (!IsBackupStore(folder)) {
    std::error_code ec;
    fs::create_directories(PathFromUtf8(folder), ec);
    if (ec) {
      output = "无法创建文件夹\"" + folder + "\"：" + ErrorCodeText(ec);
      return false;
    }
    if (const TGitResult made = TWorkRepo(folder).Run("git init --bare --quiet"); !made) {
      output = made.Output;
      return false;
    }
  }
  // Its fetches go with this computer's key of the plan, as the folder's own would.
  return UseSshSettingsIn(TWorkRepo(folder), userName, output);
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
    } else if (!records.empty() && IsNumstatLine(line)) {
      if (changed.insert(ReadStoredPath(line.substr(line.find('\t', line.find('\t') + 1) + 1)).Path).second)
        ++records.back().ChangedFiles;
    }
  }
  for (std::size_t i = 0; i + 1 < records.size(); ++i) records[i].ClockWrong = records[i].Time < records[i + 1].Time;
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

TBackupHistory ReadBackupHistory(const TWorkRepo& repo, const std::string& remoteUrl) {
  TBackupHistory history;
  const bool store = IsBackupStore(repo.Folder());
  if (!store && !repo.HasOwnRepository()) {
    history.SourceLine = "文件夹\"" + repo.Folder() + "\"中没有本地备份库";
    return history;
  }
  const auto damaged = [&history](const TGitResult& failed) {
    if (!LooksLikeDamage(failed.Output)) return false;
    history = {};
    history.Damage = FirstProblemLine(failed.Output);
    history.SourceLine = "本地备份库已损坏（" + history.Damage + "），无法从中读取备份记录";
    return true;
  };
  const std::string fetch = "git fetch --no-tags --quiet " + ShellQuote(remoteUrl) + " " +
                            ShellQuote(std::string("+") + BackupBranchRef + ":" + ServerBackupsRef);
  if (const TGitResult fetched = repo.Run(fetch); fetched) {
    history.Source = THistorySource::Server;
    history.Ref = ServerBackupsRef;
    history.SourceLine = "备份记录读自服务器";
  } else if (damaged(fetched)) {
    return history;
  } else {
    // A store has what the server had when it last answered.
    history.Source = THistorySource::LocalRepository;
    history.Ref = store ? ServerBackupsRef : BackupBranchRef;
    history.SourceLine = "无法从服务器读取备份记录（" + LastLine(fetched.Output) + "），以下是本地备份库中的备份记录";
    if (!repo.Run("git rev-parse -q --verify " + ShellQuote(history.Ref + "^{commit}"))) return history;
  }
  const TGitResult logged = repo.Run(LogCommand(history.Ref));
  if (!logged) {
    history.Source = THistorySource::None;
    if (damaged(logged)) return history;
    history.SourceLine = "读取备份记录失败：" + LastLine(logged.Output);
    return history;
  }
  history.Backups = ParseBackupLog(logged.Output);
  return history;
}

}  // namespace lanqi
