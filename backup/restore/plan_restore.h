// Getting a plan's files back, as the maintainer window and the command line do it: where this
// computer reads the plan's backups, which files a choice of paths means, what a restore will do,
// and the restore itself with the daemon paused and its outcome in the backup log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/restore/backup_history.h"
#include "backup/restore/backup_restore.h"
#include "backup/plans/bkup_plan.h"
#include "backup/server/bkup_server.h"
#include "backup/run/daemon_link.h"
#include "backup/store/dm_localdb.h"

namespace lanqi {

// The name under which restores write to the backup log.
inline constexpr const char* RestoreLogName = "自动备份维护";

// This computer's store of a user's backups, for a work folder without a repository of its own.
std::string BackupStoreFolder(const std::string& userName);

struct TPlanBackups {
  std::string UserName;
  std::string RemoteUrl;    // the plan's repository on the server
  std::string RepoFolder;   // the repository whose files are read first; empty when there is none
  std::string StoreFolder;  // the store the list came from; empty when it could not be opened
  TBackupHistory History;   // its SourceLine says where the list comes from, or why there is none
};

// The plan's backups, as the server holds them, through the store. Without the server: what the
// store had, with the backups of the work folder's repository that it lacks (not pushed yet).
// Files are read first from the folder's own repository (the newest backups, no connection),
// from the store when it has none (a new computer, a folder that is gone).
TPlanBackups ReadPlanBackups(const TBkupPlan& plan, const TBkupServer& server);

// The files of one of the plan's backups (ReadBackupFiles); from the store when the folder's
// repository cannot read them (an older backup, a damaged repository). Their RepoFolder names
// where their bytes are.
TBackupFiles ReadPlanBackupFiles(const TPlanBackups& backups, const std::string& commit, const std::string& folderNow);

// The files at or below any of the stored paths ("a/b" names the file a/b or everything in the
// folder a/b); all files when no path is given.
std::vector<TBackupFile> FilesUnder(const std::vector<TBackupFile>& files, const std::vector<std::string>& paths);

struct TRestoreRequest {
  std::string UserName;
  std::string WorkFolder;
  std::string RepoFolder;
  TBackupRecord Backup;
  std::vector<TBackupFile> Files;  // marked against the destination (ReadBackupFiles)
  std::string Destination;
  std::string RemoteUrl;  // the plan's repository on the server: what RepoFolder cannot give comes through the store
};

// True when the destination is the work folder itself.
bool IsOriginalPlace(const TRestoreRequest& request);

// What a restore will do, counted from the files' marks.
struct TRestorePreview {
  std::size_t Written = 0;    // files that will be written
  std::size_t KeptAside = 0;  // current files with other bytes that will be kept aside first
  std::size_t Same = 0;       // files that hold the stored bytes already
};
TRestorePreview PreviewRestore(const std::vector<TBackupFile>& files);
// The question that asks for a restore, with the counts.
std::string RestoreQuestion(const TRestoreRequest& request);

// Restores; files whose bytes the folder's repository cannot give (damaged) come from the store.
// Into the work folder only while the daemon's automatic backups are paused (none
// when the daemon was busy; cancelled when the work was stopped while it waited for the daemon).
// The outcome line, each file kept aside and each failure go to the backup log.
std::optional<TRestoreOutcome> RunRestore(TDaemonLink& daemon, TdmLocalDB& localDB, const TRestoreRequest& request,
                                          const TRestoreProgress& progress);

// The line that tells how a restore went, and its level.
std::string RestoreOutcomeLine(const TRestoreRequest& request, const TRestoreOutcome& outcome);
TLogLevel RestoreOutcomeLevel(const TRestoreOutcome& outcome);

}  // namespace lanqi
