// The backups of a plan: the commits of its backup branch, newest first. They are read from the
// server whenever it answers, fetched into this computer's store of the plan's backups (a work
// folder's repository holds only its newest backups); from what the store or the work folder's
// repository holds otherwise.
#pragma once

#include <string>
#include <vector>

#include "backup/git/work_repo.h"

namespace lanqi {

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

// A bare repository of this computer that holds a plan's backups fetched from the server
// (remoteUrl, the plan's repository there): the commits and trees of every backup, the bytes of
// files only as far as a listing or a restore needed them (a partial copy); it is made when
// missing. Histories, listings and restores read it like a work folder's repository.
bool OpenBackupStore(const std::string& folder, const std::string& userName, const std::string& remoteUrl,
                     std::string& output);

// The records of the log the history reads, in the branch's order, newest first; lines before
// the first record (a login profile's greeting) are skipped.
std::vector<TBackupRecord> ParseBackupLog(const std::string& output);

// The backups of local not in stored (newest first, up to the first one stored), then stored:
// what the server had, and the work folder's backups made since.
std::vector<TBackupRecord> WithLocalBackups(const std::vector<TBackupRecord>& stored,
                                            const std::vector<TBackupRecord>& local);

// The backup that held the folder at the time ("yyyy-mm-dd hh:nn:ss"), chosen by the branch's
// order: the newest one made at or before it, a backup with a wrong clock counted as made no
// earlier than the one before it. None when there was no backup yet.
const TBackupRecord* BackupAt(const std::vector<TBackupRecord>& backups, const std::string& time);

// The backups of a store (OpenBackupStore): fetched from the server when it answers, as the store
// last had them otherwise.
TBackupHistory ReadBackupHistory(const TWorkRepo& store);

// The backups a work folder's repository holds itself: the newest that reached the server and
// those not pushed yet.
TBackupHistory ReadLocalBackupHistory(const TWorkRepo& repo);

}  // namespace lanqi
