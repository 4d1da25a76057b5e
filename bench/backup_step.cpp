// One step of the side-by-side backup benchmark (bench/backup_side_by_side), run as a process of
// its own so that its peak memory, with that of every git it starts, can be measured alone:
//   backup_step backup FOLDER USER SERVER-PATH   one backup run of the folder, as the daemon runs it
//   backup_step restore FOLDER DESTINATION         the newest backup into an empty folder
//   backup_step list FOLDER USER SERVER-PATH       the plan's backups, as the restore window lists them
//   backup_step restore-at USER SERVER-PATH TIME PATH DESTINATION
//                                                  one file of the backup of that time, on a computer
//                                                  without the work folder (through its store)
// The folder's repository and its origin (gitsrv:SERVER-PATH/USER.git) are set up by the caller.
#include <cstdio>
#include <filesystem>
#include <string>

#include "backup/plans/bkup_plan.h"
#include "backup/restore/backup_files.h"
#include "backup/restore/backup_restore.h"
#include "backup/restore/plan_restore.h"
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

TBkupPlan Plan(const std::string& folder, const std::string& user) {
  TBkupPlan plan;
  plan.UserName = user;
  plan.BkupPath = folder;
  return plan;
}

int List(const std::string& folder, const std::string& user, const std::string& serverPath) {
  const TPlanBackups backups = ReadPlanBackups(Plan(folder, user), TBkupServer{FixedServerAlias, serverPath});
  std::fprintf(stderr, "%s: %zu backups\n", backups.History.SourceLine.c_str(), backups.History.Backups.size());
  return backups.History.Source == THistorySource::Server ? 0 : 1;
}

int RestoreAt(const std::string& user, const std::string& serverPath, const std::string& time, const std::string& path,
              const std::string& destination) {
  std::filesystem::create_directories(destination);
  const TPlanBackups backups = ReadPlanBackups(Plan(destination + "/没有的工作文件夹", user), TBkupServer{FixedServerAlias, serverPath});
  const TBackupRecord* backup = BackupAt(backups.History.Backups, time);
  if (!backup) {
    std::fprintf(stderr, "no backup at %s: %s\n", time.c_str(), backups.History.SourceLine.c_str());
    return 1;
  }
  const TBackupFiles files = ReadPlanBackupFiles(backups, backup->Commit, destination);
  if (!files.Read) {
    std::fprintf(stderr, "reading the backup failed: %s\n", files.Output.c_str());
    return 1;
  }
  const TRestoreOutcome outcome = RestoreFiles(TWorkRepo(files.RepoFolder), FilesUnder(files.Files, {path}), destination, {});
  for (const auto& [failed, why] : outcome.Failed) std::fprintf(stderr, "%s: %s\n", failed.c_str(), why.c_str());
  return outcome.Succeeded() && outcome.Written.size() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "backup" && argc == 5) return Backup(argv[2], argv[3], argv[4]);
  if (command == "restore" && argc == 4) return Restore(argv[2], argv[3]);
  if (command == "list" && argc == 5) return List(argv[2], argv[3], argv[4]);
  if (command == "restore-at" && argc == 7) return RestoreAt(argv[2], argv[3], argv[4], argv[5], argv[6]);
  std::fprintf(stderr, "usage: backup_step backup FOLDER USER SERVER-PATH | restore FOLDER DESTINATION |\n"
                       "  list FOLDER USER SERVER-PATH | restore-at USER SERVER-PATH TIME PATH DESTINATION\n");
  return 2;
}
