// A test home whose ssh configuration maps the alias gitsrv to the private sshd, a folder on
// that server for the bare repositories, and the local store under the test home.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_cfg.h"
#include "bkup_plan.h"
#include "dm_localdb.h"
#include "env_guard.h"
#include "repo_check.h"
#include "scripted_user_port.h"
#include "temp_folder.h"

namespace lanqi::test {

class BackupServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<TBkupPlan> NewPlan(const std::string& user, const std::string& folderName);
  // Runs a shell command of the test's own (setting up or looking at repositories).
  std::string Shell(const std::string& command);
  // The server repository's last commit id (with its line end), or empty.
  std::string ServerHead(const std::string& user);
  std::string LocalHead(const TBkupPlan& plan);
  int ServerCommitCount(const std::string& user);
  // The operation-log lines so far, one text per line, and then forgets them.
  std::vector<std::string> TakeLog();
  std::filesystem::path Home() const { return Root.Path() / "home"; }
  std::filesystem::path ServerPath() const { return Root.Path() / "server"; }

  TTempFolder Root;
  std::unique_ptr<TEnvGuard> HomeGuard, DataGuard, ConfigGuard;
  TScriptedUserPort Port;
  std::unique_ptr<TAppConfig> Config;
  std::unique_ptr<TdmLocalDB> LocalDB;
  std::unique_ptr<TBkupRepoCheck> Check;
};

}  // namespace lanqi::test
