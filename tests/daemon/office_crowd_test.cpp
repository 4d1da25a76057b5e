// A room of desktops switched on together: thirty real DeskGuard64, each with its own home and
// data folder, run their due backups in the same second against a backup server (sshd with
// lanqi-backup-shell, as the README sets it up) that takes only three connections before their
// login and drops the rest. Every backup lands, checked commit by commit; the runs that met the
// crowd say so in their log. A server that refuses the key is not asked again.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "backup/plans/bkup_plan.h"
#include "backup/protocol/shell_quote.h"
#include "backup/run/repo_check.h"
#include "backup/store/dm_localdb.h"
#include "core/app_cfg.h"
#include "platform/folders.h"
#include "tests/daemon/daemon_process.h"
#include "tests/daemon/desk_guard_fixture.h"
#include "tests/support/backup_server_home.h"
#include "tests/support/restricted_server.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_profile.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::ShellOutput;

struct TDesktop {
  fs::path Folder;
  std::string User;
  std::string WorkFolder;
  std::unique_ptr<TdmLocalDB> LocalDB;
  std::unique_ptr<test::TDaemonProcess> Daemon;
};

class OfficeCrowdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Base());
    test::PrepareBackupServerHome(Desk(0) / "home");
    Server = std::make_unique<test::TRestrictedServer>(Root.Path() / "sshd", Base(), Desk(0) / "home");
  }
  void TearDown() override {
    for (TDesktop& desktop : Desktops) desktop.Daemon.reset();
    Server.reset();
  }

  fs::path Desk(int k) const { return Root.Path() / ("desk" + std::to_string(k)); }
  fs::path Base() const { return Root.Path() / "backups"; }

  // A desktop whose plan was checked (its first backup made), due a minute ago, with a change.
  void AddDesktop() {
    TDesktop& desktop = Desktops.emplace_back();
    const int k = static_cast<int>(Desktops.size()) - 1;
    desktop.Folder = Desk(k);
    desktop.User = "desk" + std::to_string(k);
    if (k > 0) {
      test::PrepareBackupServerHome(desktop.Folder / "home");
      test::WriteFileBytes(desktop.Folder / "home" / ".ssh" / "config",
                           test::ReadFileBytes(Desk(0) / "home" / ".ssh" / "config"));
    }
    const test::TUserProfile profile(desktop.Folder);
    ForceDirectories(GetAppFolder());
    test::WriteFileBytes(AppConfigFileName(), "服务器上的备份路径=" + Base().string() + "\r\n");
    TAppConfig config(AppConfigFileName(), false);
    test::TScriptedUserPort port;
    TBkupRepoCheck check(config, port);
    desktop.LocalDB = std::make_unique<TdmLocalDB>();
    TBkupPlan plan;
    plan.UserName = desktop.User;
    plan.BkupPath = desktop.WorkFolder = (desktop.Folder / "home" / "工作").string();
    fs::create_directories(desktop.WorkFolder);
    test::WriteFileBytes(desktop.WorkFolder + "/报告.txt", "第一版 " + desktop.User);
    ASSERT_TRUE(check.CheckPlan(&plan)) << desktop.User;
    const double due = desktop.LocalDB->Now() - 60 * test::Second;
    plan.BkupTime = due - std::floor(due);
    desktop.LocalDB->SaveBkupResult(plan.UserName, due - 0.5, erSucceeded);
    TBkupPlans plans(*desktop.LocalDB, false);
    auto copy = std::make_unique<TBkupPlan>();
    copy->Assign(plan);
    plans.Add(std::move(copy));
    plans.Save();
    test::WriteFileBytes(desktop.WorkFolder + "/报告.txt", "第二版 " + desktop.User);
  }
  void StartDaemons() {
    for (TDesktop& desktop : Desktops) {
      const test::TUserProfile profile(desktop.Folder);
      desktop.Daemon = std::make_unique<test::TDaemonProcess>(test::QuickChecks);
    }
  }
  // The server's sshd with one more setting (sshd takes the last one given), checked as sshd
  // reads it.
  void SetSshd(const std::string& line, const std::string& asRead) {
    const fs::path config = Server->Folder() / "sshd_config";
    test::WriteFileBytes(config, test::ReadFileBytes(config) + line + "\n");
    ShellOutput(std::string(LANQI_SOURCE_DIR) + "/scripts/private-sshd reload " + ShellQuote(Server->Folder().string()));
    ASSERT_NE(ShellOutput("sshd -T -f " + ShellQuote(config.string()) + " -C user=root,host=localhost,addr=127.0.0.1")
                  .find(asRead),
              std::string::npos);
  }
  static const TBkupPlan* PlanOf(const TDesktop& desktop, const TBkupPlans& plans) {
    return plans.FindByUser(desktop.User);
  }
  // The daemon recorded a run of the desktop's plan since the moment since.
  static bool RanSince(const TDesktop& desktop, double since) {
    const TBkupPlans plans(*desktop.LocalDB, false);
    const TBkupPlan* plan = PlanOf(desktop, plans);
    return plan && plan->LastExecResult != erNotExecuted && plan->LastExecTime >= since;
  }
  static std::string LogOf(const TDesktop& desktop) {
    std::vector<std::string> lines;
    desktop.LocalDB->ReadBkupLogLines(lines);
    std::string all;
    for (const auto& line : lines) all += line.substr(line.find(" [") + 1) + "\n";
    return all;
  }
  std::string ServerGit(const TDesktop& desktop, const std::string& command) const {
    return ShellOutput("git --git-dir=" + ShellQuote((Base() / (desktop.User + ".git")).string()) + " " + command);
  }

  test::TTempFolder Root;
  std::unique_ptr<test::TRestrictedServer> Server;
  std::vector<TDesktop> Desktops;
};

TEST_F(OfficeCrowdTest, ThirtyDesktopsAtOnceAllLandThoughTheServerTakesThreeAtATime) {
  for (int k = 0; k < 30; ++k) ASSERT_NO_FATAL_FAILURE(AddDesktop());
  ASSERT_NO_FATAL_FAILURE(SetSshd("MaxStartups 3:100:3", "maxstartups 3:100:3"));
  const double start = Desktops.front().LocalDB->Now();
  StartDaemons();
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (const TDesktop& desktop : Desktops)
          if (!RanSince(desktop, start)) return false;
        return true;
      },
      600));
  int crowded = 0;
  for (TDesktop& desktop : Desktops) {
    EXPECT_EQ(desktop.Daemon->Terminate(), 0) << desktop.User;
    const TBkupPlans plans(*desktop.LocalDB, false);
    const TBkupPlan* plan = PlanOf(desktop, plans);
    const std::string log = LogOf(desktop);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->LastExecResult, erSucceeded) << log;
    // Its second backup is the server's branch, and holds the change.
    EXPECT_EQ(ServerGit(desktop, "rev-list --count refs/heads/master"), "2\n") << log;
    EXPECT_EQ(ServerGit(desktop, "rev-parse refs/heads/master"),
              ShellOutput("git -C " + ShellQuote(desktop.WorkFolder) + " rev-parse HEAD"));
    EXPECT_EQ(ServerGit(desktop, "cat-file blob refs/heads/master:报告.txt"), "第二版 " + desktop.User);
    if (log.find("[警告] " + desktop.User + "> 备份服务器正忙（") == std::string::npos) continue;
    if (++crowded == 1) std::cout << "The backup log of a desktop that met the crowd:\n" << log;
    EXPECT_EQ(log.find("[错误]"), std::string::npos) << log;
  }
  std::cout << crowded << " of " << Desktops.size() << " desktops waited for the server\n";
  EXPECT_GT(crowded, 0) << "the crowd never met a full server: the test shows nothing";
}

TEST_F(OfficeCrowdTest, AServerThatRefusesTheKeyIsNotAskedAgain) {
  ASSERT_NO_FATAL_FAILURE(AddDesktop());
  ASSERT_NO_FATAL_FAILURE(SetSshd("DenyUsers *", "denyusers *"));
  TDesktop& desktop = Desktops.front();
  const double start = desktop.LocalDB->Now();
  StartDaemons();
  ASSERT_TRUE(test::WaitUntil([&] { return RanSince(desktop, start); }, 120)) << LogOf(desktop);
  EXPECT_EQ(desktop.Daemon->Terminate(), 0);
  const std::string log = LogOf(desktop);
  const TBkupPlans plans(*desktop.LocalDB, false);
  EXPECT_EQ(PlanOf(desktop, plans)->LastExecResult, erFailed) << log;
  EXPECT_NE(log.find("Permission denied"), std::string::npos) << log;
  EXPECT_EQ(log.find("正忙"), std::string::npos) << log;
}

}  // namespace
}  // namespace lanqi
