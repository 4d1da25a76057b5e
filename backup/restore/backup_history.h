// The backups of a plan: the commits of its backup branch, newest first. They are read from the
// server whenever it answers, fetched into the work folder's repository under a ref of their
// own, so that neither the branch, the index, the files nor what the last push knows of the
// server change; from the work folder's repository otherwise.
#pragma once

#include <string>
#include <vector>

#include "backup/git/work_repo.h"

namespace lanqi {

// Where the work folder's repository keeps the server's backup branch for reading.
inline constexpr const char* ServerBackupsRef = "refs/lanqi/server-backups";

struct TBackupRecord {
  std::string Commit;    // the full commit id
  std::string Time;      // when it was made, local time "yyyy-mm-dd hh:nn:ss"
  std::string Message;   // the first line of its message (人工备份, 桌面守卫自动执行的备份, …)
  int ChangedFiles = 0;  // files added, changed or removed against the backup before it
  bool ClockWrong = false;  // its time is earlier than the backup's before it: the computer's clock was wrong
};

// Shown beside the time of a backup whose clock was wrong.
inline constexpr const char* WrongClockMark = "（时钟有误：早于前一个备份）";

enum class THistorySource { None, Server, LocalRepository };

struct TBackupHistory {
  THistorySource Source = THistorySource::None;
  std::string SourceLine;  // says where the list comes from, or why there is none
  std::string Ref;         // the ref the backups were read from
  std::string Damage;      // git's words when the repository itself could not answer (damaged)
  std::vector<TBackupRecord> Backups;
};

// A bare repository of this computer that holds a plan's backups fetched from the server, for a
// work folder without a repository of its own (a new computer, a folder that is gone); it is
// made when missing. Histories, listings and restores read it like a work folder's repository.
bool OpenBackupStore(const std::string& folder, const std::string& userName, std::string& output);

// The records of the log the history reads, in the branch's order, newest first; lines before
// the first record (a login profile's greeting) are skipped.
std::vector<TBackupRecord> ParseBackupLog(const std::string& output);

// The backup that held the folder at the time ("yyyy-mm-dd hh:nn:ss"), chosen by the branch's
// order: the newest one made at or before it, a backup with a wrong clock counted as made no
// earlier than the one before it. None when there was no backup yet.
const TBackupRecord* BackupAt(const std::vector<TBackupRecord>& backups, const std::string& time);

// remoteUrl is the plan's own repository on the server, not the folder's origin: a copied folder
// never shows another user's backups.
TBackupHistory ReadBackupHistory(const TWorkRepo& repo, const std::string& remoteUrl);

}  // namespace lanqi
