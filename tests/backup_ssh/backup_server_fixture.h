// A test home whose ssh configuration maps the alias gitsrv to the private sshd, a folder on
// that server for the bare repositories, and the local store under the test home.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/app_cfg.h"
#include "backup/plans/bkup_plan.h"
#include "backup/store/dm_localdb.h"
#include "backup/run/repo_check.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"
#include "tests/support/env_guard.h"
#include "tests/support/restricted_server.h"
#include "tests/support/user_profile.h"

namespace lanqi::test {

class BackupServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<TBkupPlan> NewPlan(const std::string& user, const std::string& folderName);
  // A plan whose folder is backed up and in step with the server.
  std::unique_ptr<TBkupPlan> CheckedPlan(const std::string& user, const std::string& folder);
  // The folder of the sshd that gitsrv names: its log, its keys.
  std::filesystem::path SshdFolder() const;
  // Runs a shell command of the test's own (setting up or looking at repositories).
  std::string Shell(const std::string& command);
  // A git command on a user's server repository, run by the test itself.
  std::string ServerGit(const std::string& user, const std::string& command);
  // A git command of the test's own in a folder.
  std::string Git(const std::string& folder, const std::string& command);
  // The bytes of a file in the newest backup on the server, or "<无>" when it holds no such file.
  std::string ServerFile(const std::string& user, const std::string& path);
  // The full id of the backup branch on the server, or empty; the local HEAD's.
  std::string ServerHead(const std::string& user);
  std::string LocalHead(const TBkupPlan& plan);
  int ServerCommitCount(const std::string& user);
  // The folder's branches and what its last push knows, its index, and the server's branch.
  std::string RefsIndexAndServer(const std::string& folder, const std::string& user);
  // Points the alias gitsrv at another port of 127.0.0.1 (a silent server).
  void MoveServerToPort(int port);
  // A backup run of the plan against the test server.
  void Backup(TBkupPlan& plan, const std::string& message);
  // The backup-log lines so far without their time ("[成功] user> text"), and then forgets them.
  std::vector<std::string> BackupLog();
  // The operation-log lines so far, one text per line, and then forgets them.
  std::vector<std::string> TakeLog();
  std::filesystem::path Home() const { return Root.Path() / "home"; }
  std::filesystem::path ServerPath() const { return Root.Path() / "server"; }

  TTempFolder Root;
  std::unique_ptr<TUserProfile> Profile;
  TScriptedUserPort Port;
  std::unique_ptr<TAppConfig> Config;
  std::unique_ptr<TdmLocalDB> LocalDB;
  std::unique_ptr<TBkupRepoCheck> Check;
  // Set when the run goes through the backup server's restricted shell.
  std::unique_ptr<TRestrictedServer> Restricted;
};

// While it lives, the backups made are dated as if the computer's clock said date
// ("2026-11-03T15:00:00", local time).
struct TBackupDate {
  explicit TBackupDate(const std::string& date) : Committed("GIT_COMMITTER_DATE", date), Authored("GIT_AUTHOR_DATE", date) {}
  TEnvGuard Committed, Authored;
};

// Files carry an executable mode, as a backup stores it (Windows has none).
#ifdef _WIN32
inline constexpr bool FilesHaveExecutableModes = false;
#else
inline constexpr bool FilesHaveExecutableModes = true;
#endif
// A stored path ("a/b.txt") in folder, as the program names files on this system.
std::string InFolder(const std::string& folder, const std::string& stored);

std::string Joined(const std::vector<std::string>& lines);
bool Contains(const std::vector<std::string>& lines, const std::string& text);

}  // namespace lanqi::test
