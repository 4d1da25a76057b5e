// The server's view of every user: one ssh command lists the bare repositories of the backup
// folder, each with its newest successful run, its newest change, the number of backups and its
// size on disk. Users whose repository holds no backup yet are listed too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/server/bkup_server.h"

namespace lanqi {

// Times in seconds since 1970 (UTC).
struct TServerUser {
  std::string UserName;
  bool HasBackup = false;
  std::int64_t NewestChangeTime = 0;  // the newest backup commit's time
  std::string NewestMessage;
  // The trace of the newest successful run, also one that found nothing to commit; 0 when the
  // repository has none (its desktop's program is older than the traces).
  std::int64_t NewestRunTime = 0;
  int Backups = 0;
  std::uint64_t SizeBytes = 0;

  // When the user's files were last known safe on the server: the newest successful run, or
  // without its trace the newest change.
  std::int64_t NewestBackupTime() const { return NewestRunTime ? NewestRunTime : NewestChangeTime; }
};

struct TServerOverview {
  bool Read = false;
  std::string Output;  // why the server could not be read
  std::vector<TServerUser> Users;
};

TServerOverview ParseServerOverview(const std::string& output);
TServerOverview ReadServerOverview(const TBkupServer& server);

// The users oldest backup first, those never backed up before all others.
void SortOldestFirst(std::vector<TServerUser>& users);

// Now, in seconds since 1970 (UTC), as the backups' times are kept.
std::int64_t NowUnixSeconds();

// Whole days since the newest backup at now.
int BackupAgeDays(const TServerUser& user, std::int64_t now);
// Never backed up, or the newest backup older than the warning age.
bool IsPastWarningAge(const TServerUser& user, int warningDays, std::int64_t now);

}  // namespace lanqi
