// The trial that scripts/run gives on one machine, from a fresh data folder: the trial servers
// start and write the configuration, the Git page reaches the trial backup server, a plan saved
// through the window's own buttons is backed up there, changed and backed up again, and the
// program restores a file from it; stopping leaves no process of the trial behind.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTabWidget>
#include <filesystem>

#include "backup/protocol/shell_quote.h"
#include "backup/store/dm_localdb.h"
#include "backup_ui/fm_autobkup_maintainer.h"
#include "core/app_cfg.h"
#include "library/dm.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "tests/support/find_child.h"
#include "tests/support/qt_wait.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"
#include "tests/support/user_profile.h"
#include "tests/support/wait_until.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::Child;

class TrialTest : public ::testing::Test {
 protected:
  // The test's home stands in for the account's: ssh reads ~/.ssh of the account whatever $HOME
  // says, so the login shell finds an ssh first that reads the home's as it would be read.
  void SetUp() override {
    const fs::path bin = Profile.Home() / ".lanqi-test-bin";
    fs::create_directories(bin);
    test::WriteFileBytes(bin / "ssh",
                         "#!/bin/sh\nconfig=$(mktemp)\n"
                         "sed \"s|~/|$HOME/|g\" \"$HOME/.ssh/config\" > \"$config\" 2>/dev/null\n"
                         "\"$LANQI_TEST_SSH\" -F \"$config\" -o UserKnownHostsFile=\"$HOME/.ssh/known_hosts\" \"$@\"\n"
                         "code=$?\nrm -f \"$config\"\nexit $code\n");
    fs::permissions(bin / "ssh", fs::perms::owner_all);
    test::WriteFileBytes(Profile.Home() / ".bash_profile",
                         "export LANQI_TEST_SSH=\"${LANQI_TEST_SSH:-$(command -v ssh)}\"\n"
                         "export PATH=\"$HOME/.lanqi-test-bin:$PATH\"\n");
  }
  void TearDown() override {
    Trial("stop");
    // The forced command's copy is the one thing of the trial outside its data folder.
    if (ShellCopy.empty()) return;
    const fs::path copy = fs::path(ShellCopy).parent_path();
    // Its parent goes too when no other trial of this machine holds a copy there.
    test::ShellOutput("rm -rf " + ShellQuote(copy.string()) + "; rmdir " + ShellQuote(copy.parent_path().string()) +
                      " 2>/dev/null");
  }
  // The script's output and its exit code on the last line.
  std::string Trial(const std::string& action) {
    return test::ShellOutput(ShellQuote(std::string(LANQI_SOURCE_DIR) + "/scripts/trial-servers") + " " + action + " " +
                             ShellQuote(LANQI_PROGRAMS_DIR) + "; echo \"exit $?\"");
  }
  // Clicks a button and lets the window work until the command it started has ended.
  static void Click(TfmAutoBkupMaintainer& window, const char* button) {
    Child<QAbstractButton>(window, button).click();
    test::ProcessEventsUntil([&] { return !window.Busy(); }, 300000);
    ASSERT_FALSE(window.Busy()) << button;
  }
  // A file of the backup branch on the trial server, as the server's git reads it.
  std::string OnServer(const std::string& base, const std::string& user, const std::string& file) {
    return test::ShellOutput("git --git-dir=" + ShellQuote(base + "/" + user + ".git") + " show " +
                             ShellQuote("master:" + file));
  }
  // The window's log and messages, for a failure.
  std::string WhatWasSaid() const {
    std::string said;
    for (const auto& [level, text] : Port.LogLines) said += text + "\n";
    for (const auto& message : Port.Messages) said += "[box] " + message.Request.Text + "\n";
    return said;
  }
  std::string Pid(const fs::path& file) {
    std::string pid = test::ShellOutput("cat " + ShellQuote(file.string()) + " 2>/dev/null");
    return pid.empty() ? pid : pid.substr(0, pid.find('\n'));
  }

  test::TTempFolder Folder;
  test::TUserProfile Profile{Folder.Path()};
  test::TScriptedUserPort Port;
  std::string ShellCopy;
};

TEST_F(TrialTest, APlanIsBackedUpToTheTrialServerChangedBackedUpAgainAndAFileRestored) {
  const std::string started = Trial("start");
  ASSERT_TRUE(started.ends_with("exit 0\n")) << started;
  if (const auto at = started.find("forced command: "); at != std::string::npos)
    ShellCopy = started.substr(at + 16, started.find(')', at) - at - 16);
  EXPECT_NE(started.find("已发布“澜启桌面守卫发行版”"), std::string::npos) << started;
  InitAppFolders();
  TAppConfig config(AppConfigFileName(), false);
  EXPECT_EQ(config.GetValue("APPDB.SERVER"), "127.0.0.1");
  const std::string base = config.GetValue("服务器上的备份路径");
  EXPECT_EQ(base.rfind(Profile.DataFolder().string(), 0), 0u) << base;
  EXPECT_NE(config.GetValue("备份服务器局域网地址").find("@127.0.0.1:"), std::string::npos);

  TfmDM dm(config);
  TdmLocalDB localDB;
  auto window = std::make_unique<TfmAutoBkupMaintainer>(dm, localDB, config, Port);
  window->show();
  test::ProcessEventsUntil([&] { return !window->Busy(); }, 60000);

  // The Git page: this computer's Git stays; its settings reach the trial server.
  Child<QTabWidget>(*window, "pc").setCurrentWidget(&Child<QWidget>(*window, "tsGit"));
  Port.MessageAnswers = {TMsgResult::No};
  Click(*window, "sbtConfigGit");
  ASSERT_FALSE(Port.Messages.empty());
  ASSERT_EQ(Port.Messages.back().Request.Text, "恭喜，Git已经安装并配置成功");

  // A new plan, saved: the daemon comes from the library, the check makes the first backup.
  const fs::path work = Profile.Home() / "试用的工作文件";
  fs::create_directories(work);
  test::WriteFileBytes(work / "报告.txt", "第一版\n");
  Child<QAbstractButton>(*window, "sbtNewPlan").click();
  Child<QLineEdit>(*window, "leName").setText("试用");
  Child<QLineEdit>(*window, "leTargetFolder").setText(QString::fromStdString(work.string()));
  Click(*window, "sbtSavePlan");
  ASSERT_NE(window->CurrentPlan(), nullptr) << WhatWasSaid();
  EXPECT_EQ(OnServer(base, "试用", "报告.txt"), "第一版\n");
  EXPECT_TRUE(test::WaitUntil([] { return IsExecutableRunning(GetAppFolder() + "DeskGuard64"); }, 10));

  // Changed and backed up at once.
  test::WriteFileBytes(work / "报告.txt", "第二版\n");
  Click(*window, "sbtExecNow");
  EXPECT_EQ(OnServer(base, "试用", "报告.txt"), "第二版\n");
  window.reset();

  // The program restores the file from the trial server's newest backup.
  fs::remove(work / "报告.txt");
  const std::string restored = test::ShellOutput(ShellQuote(std::string(LANQI_PROGRAMS_DIR) + "/lanqi-ops") +
                                                 " --restore 试用 报告.txt; echo \"exit $?\"");
  EXPECT_TRUE(restored.ends_with("exit 0\n")) << restored;
  EXPECT_EQ(test::ReadFileBytes(work / "报告.txt"), "第二版\n");

  // Stopped: neither server nor the daemon runs.
  const std::string appFolder = GetAppFolder();
  const std::string sshd = Pid(fs::path(appFolder) / "试用备份服务器" / "sshd" / "sshd.pid");
  const std::string mariadb = Pid(fs::path(appFolder) / "本地软件库" / "mariadbd.pid");
  ASSERT_FALSE(sshd.empty());
  ASSERT_FALSE(mariadb.empty());
  const std::string stopped = Trial("stop");
  EXPECT_TRUE(stopped.ends_with("exit 0\n")) << stopped;
  EXPECT_FALSE(IsProcessRunning(std::stol(sshd)));
  EXPECT_FALSE(IsProcessRunning(std::stol(mariadb)));
  EXPECT_FALSE(IsExecutableRunning(appFolder + "DeskGuard64"));
}

}  // namespace
}  // namespace lanqi
