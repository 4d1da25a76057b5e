// One step of the side-by-side backup benchmark (bench/backup_side_by_side), run as a process of
// its own so that its peak memory, with that of every git it starts, can be measured alone:
//   backup_step backup FOLDER USER SERVER-PATH   one backup run of the folder, as the daemon runs it
//   backup_step restore FOLDER DESTINATION         the newest backup into an empty folder
// The folder's repository and its origin (gitsrv:SERVER-PATH/USER.git) are set up by the caller.
#include <cstdio>
#include <string>

#include "backup/plans/bkup_plan.h"
#include "backup/restore/backup_files.h"
#include "backup/restore/backup_restore.h"
#include "backup/server/bkup_server.h"
#include "backup/store/dm_localdb.h"

using namespace lanqi;

namespace {

int Backup(const std::string& folder, const std::string& user, const std::string& serverPath) {
  TdmLocalDB localDB;
  TBkupPlan plan;
  plan.UserName = user;
  plan.BkupPath = folder;
  plan.RunBackup(localDB, TBkupServer{FixedServerAlias, serverPath}, "backup_step");
  std::vector<std::string> lines;
  localDB.ReadBkupLogLines(lines);
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  localDB.DeleteBkupLogFile();
  return plan.LastExecResult == erSucceeded ? 0 : 1;
}

int Restore(const std::string& folder, const std::string& destination) {
  const TWorkRepo repo(folder);
  const TBackupFiles files = ReadBackupFiles(repo, "HEAD", destination);
  if (!files.Read) {
    std::fprintf(stderr, "reading the backup failed: %s\n", files.Output.c_str());
    return 1;
  }
  const TRestoreOutcome outcome = RestoreFiles(repo, files.Files, destination, {});
  for (const auto& [path, why] : outcome.Failed) std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
  std::fprintf(stderr, "%zu files restored\n", outcome.Written.size());
  return outcome.Succeeded() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "backup" && argc == 5) return Backup(argv[2], argv[3], argv[4]);
  if (command == "restore" && argc == 4) return Restore(argv[2], argv[3]);
  std::fprintf(stderr, "usage: backup_step backup FOLDER USER SERVER-PATH | restore FOLDER DESTINATION\n");
  return 2;
}
