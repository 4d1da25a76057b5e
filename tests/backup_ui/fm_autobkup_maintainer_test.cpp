// The maintainer window over real plans, git, the private sshd and the real daemon.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "backup/store/date_time.h"
#include "backup/store/first_seen.h"
#include "backup_ui/fm_autobkup_maintainer.h"
#include "backup_ui/log_view.h"
#include "platform/data_files.h"
#include "platform/folders.h"
#include "platform/ipc.h"
#include "platform/digest.h"
#include "platform/machine.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/daemon/daemon_process.h"
#include "library/software_rec.h"
#include "tests/support/find_child.h"
#include "tests/support/library_fixture.h"
#include "tests/support/qt_wait.h"
#include "tests/support/named_process.h"
#include "tests/support/silent_listener.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::Child;

class FmAutoBkupMaintainerTest : public test::BackupServerTest {
 protected:
  void SetUp() override {
    BackupServerTest::SetUp();
    test::WriteTestConfig(Root.Path() / "db.cfg");
    DBConfig = std::make_unique<TAppConfig>((Root.Path() / "db.cfg").string(), false);
    DM = std::make_unique<TfmDM>(*DBConfig);
  }
  std::unique_ptr<TfmAutoBkupMaintainer> Open() {
    auto window = std::make_unique<TfmAutoBkupMaintainer>(*DM, *LocalDB, *Config, Port);
    window->show();
    // Git is looked for off the window's thread.
    test::ProcessEventsUntil([&] { return !window->Busy(); }, 60000);
    return window;
  }
  // The users of the plan list, in its order.
  static std::vector<std::string> Items(const TfmAutoBkupMaintainer& window) {
    const auto& list = Child<QListWidget>(window, "lbxPlans");
    std::vector<std::string> items;
    for (int i = 0; i < list.count(); ++i) items.push_back(list.item(i)->data(Qt::UserRole).toString().toStdString());
    return items;
  }
  std::vector<std::string> SavedPlans() {
    TBkupPlans plans(*LocalDB, false);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < plans.Count(); ++i) names.push_back(plans.Item(i).UserName);
    return names;
  }
  // Clicks a button and lets the window work until the command it started has ended.
  static void Click(TfmAutoBkupMaintainer& window, const char* button) {
    Child<QAbstractButton>(window, button).click();
    test::ProcessEventsUntil([&] { return !window.Busy(); }, 300000);
    ASSERT_FALSE(window.Busy()) << button;
  }
  // Enters a new plan and saves it.
  void SaveNew(TfmAutoBkupMaintainer& window, const std::string& name, const std::string& folder) {
    Child<QPushButton>(window, "sbtNewPlan").click();
    Child<QLineEdit>(window, "leName").setText(QString::fromStdString(name));
    Child<QLineEdit>(window, "leTargetFolder").setText(QString::fromStdString(folder));
    Click(window, "sbtSavePlan");
  }

  std::unique_ptr<TAppConfig> DBConfig;
  std::unique_ptr<TfmDM> DM;
};

TEST_F(FmAutoBkupMaintainerTest, EditingStatesOverAnEmptyPlanFile) {
  auto window = Open();
  EXPECT_EQ(window->windowTitle().toStdString(), "自动备份维护 -- 运行在" + GetWinPlatform() + "上");
  EXPECT_EQ(Child<QTabWidget>(*window, "pc").currentWidget(), &Child<QWidget>(*window, "tsBkupPlan"))
      << "git is installed";
  EXPECT_EQ(window->EditState(), psNone);
  EXPECT_TRUE(Items(*window).empty());
  EXPECT_FALSE(Child<QTimeEdit>(*window, "dtpBkupTime").isVisible());
  EXPECT_EQ(Child<QLabel>(*window, "lbBkupTime").text(), "每日备份时间  未设置");
  EXPECT_EQ(Child<QLabel>(*window, "lbLastExec").text(), "上次执行时间：-；结果：尚未执行");

  struct TRow {
    TPlanEditState State;
    bool Name, Folder, Save, List, New, Edit, Picker;
  };
  const TRow rows[] = {
      {psNone, false, false, false, true, true, false, false},
      {psNew, true, true, true, false, false, false, true},
  };
  for (const auto& row : rows) {
    window->SetEditState(row.State);
    EXPECT_EQ(Child<QLineEdit>(*window, "leName").isEnabled(), row.Name) << row.State;
    EXPECT_EQ(Child<QLineEdit>(*window, "leTargetFolder").isEnabled(), row.Folder) << row.State;
    EXPECT_EQ(Child<QPushButton>(*window, "sbtSavePlan").isEnabled(), row.Save) << row.State;
    EXPECT_EQ(Child<QWidget>(*window, "pnEditOver").isVisible(), row.Save) << row.State;
    EXPECT_EQ(Child<QListWidget>(*window, "lbxPlans").isEnabled(), row.List) << row.State;
    EXPECT_EQ(Child<QPushButton>(*window, "sbtNewPlan").isEnabled(), row.New) << row.State;
    EXPECT_EQ(Child<QPushButton>(*window, "sbtEditPlan").isEnabled(), row.Edit) << row.State;
    EXPECT_EQ(Child<QTimeEdit>(*window, "dtpBkupTime").isVisible(), row.Picker) << row.State;
  }
  // A new plan draws a time from 12:00 to 15:59.
  for (int i = 0; i < 50; ++i) {
    window->SetEditState(psNew);
    const QTime time = Child<QTimeEdit>(*window, "dtpBkupTime").time();
    EXPECT_TRUE(time >= QTime(12, 0) && time <= QTime(15, 59)) << time.toString().toStdString();
  }
  Child<QPushButton>(*window, "sbtDiscard").click();
  EXPECT_EQ(window->EditState(), psNone);
}

TEST_F(FmAutoBkupMaintainerTest, SavingChecksAndStoresAPlanAndRefusesWhatCannotBe) {
  test::TDaemonProcess daemon;
  ASSERT_TRUE(test::WaitUntil([] { return IsReceiverRunning("澜启桌面守卫"); }, 10));
  auto window = Open();
  const std::string name = "O'Brien 张";
  SaveNew(*window, name, (Home() / "obrien").string());
  EXPECT_EQ(window->EditState(), psView);
  EXPECT_EQ(Items(*window), std::vector<std::string>{name});
  EXPECT_EQ(SavedPlans(), std::vector<std::string>{name});
  EXPECT_EQ(ServerHead(name), LocalHead(*window->CurrentPlan()));
  // The check's first backup is the plan's last successful one, in the list and on disk.
  EXPECT_EQ(Child<QListWidget>(*window, "lbxPlans").item(0)->text().toStdString(),
            name + "\n" + window->CurrentPlan()->LastExecTimeText().substr(5) + " 成功");
  EXPECT_EQ(TBkupPlans(*LocalDB, false).Item(0).LastExecResult, erSucceeded);
  EXPECT_NE(Child<TLogView>(*window, "synOpLog").toPlainText().toStdString().find("请注意：只有用户登录Windows以后自动备份才有效。"),
            std::string::npos);

  // Refused before anything happens: each with an error box, the window still editing.
  const std::pair<std::string, std::string> refusals[] = {
      {"o'brien 张", "这台电脑上已经有用户\"o'brien 张\"备份计划，不能再为该用户新建备份计划"},
      {"../victim", "用户名\"../victim\"中不能有\"/\"或\"\\\""},
      {"-x", "用户名\"-x\"不能以\"-\"开头"},
  };
  for (const auto& [refused, message] : refusals) {
    Port.Messages.clear();
    SaveNew(*window, refused, (Home() / "refused").string());
    ASSERT_FALSE(Port.Messages.empty()) << refused;
    EXPECT_EQ(Port.Messages.back().Request.Title, "错误");
    EXPECT_EQ(Port.Messages.back().Request.Text, message);
    EXPECT_EQ(window->EditState(), psNew);
    Child<QPushButton>(*window, "sbtDiscard").click();
  }
  // A folder that cannot be made (its parent is a file); the home folder itself.
  test::WriteFileBytes(Home() / "a-file", "");
  SaveNew(*window, "zhang", (Home() / "a-file" / "zhang").string());
  EXPECT_EQ(Port.Messages.back().Request.Text, "指定的目录不存在");
  Child<QPushButton>(*window, "sbtDiscard").click();
  SaveNew(*window, "zhang", Home().string());
  EXPECT_EQ(Port.Messages.back().Request.Text, "自动备份目录\"" + Home().string() +
                                                   "\"是用户的主目录，其中的SSH密钥和各种设置不是工作文件，请指定其中的一个文件夹");
  EXPECT_FALSE(fs::exists(Home() / ".git"));
  Child<QPushButton>(*window, "sbtDiscard").click();
  EXPECT_EQ(SavedPlans(), std::vector<std::string>{name});
  EXPECT_FALSE(fs::exists(Home() / "refused"));
}

TEST_F(FmAutoBkupMaintainerTest, ManualBackupAroundTheDaemonAndDeletion) {
  test::TDaemonProcess daemon;
  ASSERT_TRUE(test::WaitUntil([] { return IsReceiverRunning("澜启桌面守卫"); }, 10));
  auto window = Open();
  SaveNew(*window, "test1", (Home() / "test1").string());
  SaveNew(*window, "li", (Home() / "li").string());
  ASSERT_EQ(Items(*window), (std::vector<std::string>{"test1", "li"}));

  // A manual backup: the daemon pauses, the change reaches the server, the daemon resumes.
  test::WriteFileBytes(Home() / "li" / "new.txt", "new");
  Click(*window, "sbtExecNow");
  EXPECT_EQ(ServerCommitCount("li"), 2);
  const std::string log = Child<TLogView>(*window, "synBkupLog").toPlainText().toStdString();
  EXPECT_NE(log.find("li> 备份计划完成"), std::string::npos) << log;
  EXPECT_NE(log.find("收到澜启桌面守卫应答: rsp:OK"), std::string::npos) << log;
  EXPECT_EQ(Child<QTabWidget>(*window, "pcLog").currentWidget(), &Child<QWidget>(*window, "tsBkupLog"));

  // Its time and result are shown at once and kept where the daemon keeps its own: a failed
  // manual run never reads as the daemon's older success.
  const auto storedResult = [&] {
    const TBkupPlans plans(*LocalDB, false);
    const TBkupPlan* stored = plans.FindByUser("li");
    return stored ? stored->LastExecTimeText() + " " + stored->LastExecResultText() : std::string("none");
  };
  const std::string shown = Child<QLabel>(*window, "lbLastExec").text().toStdString();
  EXPECT_EQ(shown, "上次执行时间：" + window->CurrentPlan()->LastExecTimeText() + "；结果：成功");
  EXPECT_EQ(storedResult(), window->CurrentPlan()->LastExecTimeText() + " 成功");
  LocalDB->SaveBkupResult("li", LocalDB->Now() - 1, erSucceeded);
  fs::rename(ServerPath() / "li.git", ServerPath() / "li.away");
  test::WriteFileBytes(Home() / "li" / "new.txt", "newer");
  Click(*window, "sbtExecNow");
  EXPECT_EQ(Child<QLabel>(*window, "lbLastExec").text().toStdString(),
            "上次执行时间：" + window->CurrentPlan()->LastExecTimeText() + "；结果：失败");
  EXPECT_EQ(storedResult(), window->CurrentPlan()->LastExecTimeText() + " 失败");
  fs::rename(ServerPath() / "li.away", ServerPath() / "li.git");

  // The plain confirmation: Cancel deletes nothing and says nothing.
  Port.Messages.clear();
  Port.MessageAnswers = {TMsgResult::Cancel};
  Click(*window, "sbtDeletePlan");
  EXPECT_EQ(Port.Messages.size(), 1u);
  EXPECT_EQ(Items(*window).size(), 2u);

  // A test user: all its data goes, and the first item is selected.
  Child<QListWidget>(*window, "lbxPlans").setCurrentRow(0);
  Port.SelectAnswers = {3};
  Click(*window, "sbtDeletePlan");
  EXPECT_EQ(Port.Messages.back().Request.Text, "删除已完成");
  EXPECT_FALSE(fs::exists(Home() / "test1"));
  EXPECT_FALSE(fs::exists(ServerPath() / "test1.git"));
  EXPECT_EQ(Items(*window), std::vector<std::string>{"li"});
  EXPECT_EQ(SavedPlans(), std::vector<std::string>{"li"});
  EXPECT_EQ(window->CurrentPlan()->UserName, "li");
  EXPECT_TRUE(fs::exists(ServerPath() / "li.git"));
}

TEST_F(FmAutoBkupMaintainerTest, ThePlanListShowsTheLastSuccessAndMarksPlansPastTheWarningAge) {
  Config->SetValue("备份过期天数", "4");
  const double now = LocalDB->Now();
  auto old = CheckedPlan("old", "old");
  {
    TBkupPlans plans(*LocalDB, false);
    for (const char* user : {"recent", "new", "failing"}) plans.Add(NewPlan(user, user));
    plans.Add(std::move(old));
    plans.Save();
  }
  LocalDB->SaveBkupResult("recent", now - 3.9, erSucceeded);
  LocalDB->SaveBkupResult("old", now - 6, erSucceeded);
  LocalDB->SaveBkupResult("old", now - 0.5, erFailed);
  LocalDB->SaveBkupResult("failing", now - 1, erFailed);
  {
    // The daemon first saw "failing" five days ago and has known no success of it since.
    TFirstSeenPlans seen(LocalDB->FDataDir);
    seen.FirstSeen("failing", now - 5);
    seen.KeepOnly({"failing"});
  }
  auto window = Open();
  auto& list = Child<QListWidget>(*window, "lbxPlans");
  const auto time = [](double at) { return FormatDateTimeMinutes(at); };
  const struct {
    const char* User;
    std::string Text, Tip;
    bool Red;
  } rows[] = {
      {"recent", "recent\n" + time(now - 3.9).substr(5) + " 成功", "上次成功备份：" + time(now - 3.9), false},
      {"new", "new\n尚未执行自动备份", "尚未执行自动备份", false},
      {"failing", "failing\n已经5天没有成功备份", "已经5天没有成功备份", true},
      {"old", "old\n已经6天没有成功备份", "上次成功备份：" + time(now - 6) + "，已经6天没有成功备份", true},
  };
  ASSERT_EQ(list.count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list.item(i)->text().toStdString(), rows[i].Text) << rows[i].User;
    EXPECT_EQ(list.item(i)->toolTip().toStdString(), rows[i].Tip) << rows[i].User;
    EXPECT_EQ(list.item(i)->foreground().color() == Qt::red, rows[i].Red) << rows[i].User;
  }

  // Backed up by hand: at once in the list, in its normal colour.
  list.setCurrentRow(3);
  window->RefreshPlanView(psView);
  Click(*window, "sbtExecNow");
  ASSERT_EQ(window->CurrentPlan()->LastExecResult, erSucceeded) << test::Joined(BackupLog());
  EXPECT_EQ(ServerHead("old"), LocalHead(*window->CurrentPlan()));
  EXPECT_EQ(list.item(3)->text().toStdString(), "old\n" + window->CurrentPlan()->LastExecTimeText().substr(5) + " 成功");
  EXPECT_NE(list.item(3)->foreground().color(), Qt::red);
}

TEST_F(FmAutoBkupMaintainerTest, TheGitPageWritesTheSettingsOnceWhenGitStays) {
  test::WriteFileBytes(Root.Path() / "user_key",
                       "-----BEGIN RSA PRIVATE KEY-----\nsecret\n-----END RSA PRIVATE KEY-----\n");
  Config->SetValue("备份身份邮箱", "backup@example.invalid");
  Config->SetValue("备份服务器局域网地址", "192.168.1.20");
  Config->SetValue("备份服务器外网地址", "backup.example.invalid");
  Config->SetValue("备份服务器主机公钥", std::string(140, 'A'));
  Config->SetValue("备份服务器密钥文件", (Root.Path() / "user_key").string());
  auto window = Open();
  for (int run = 0; run < 2; ++run) {
    Child<QTabWidget>(*window, "pc").setCurrentWidget(&Child<QWidget>(*window, "tsGit"));
    Click(*window, "sbtConfigGit");  // the question to reinstall is answered No
    EXPECT_EQ(Port.Messages.back().Request.Text, "恭喜，Git已经安装并配置成功");
    EXPECT_EQ(Child<QTabWidget>(*window, "pc").currentWidget(), &Child<QWidget>(*window, "tsBkupPlan"));
  }
  EXPECT_EQ(Child<QLabel>(*window, "lbRemoveInstalledGit").text(), "1. 卸载已安装的Git ........ 跳过");
  const QFont skipped = Child<QLabel>(*window, "lbDownloadGit").font();
  EXPECT_TRUE(skipped.strikeOut() && skipped.italic());
  EXPECT_EQ(Child<QLabel>(*window, "lbInstallGit").text(), "3. 安装Git ........ 跳过");
  EXPECT_EQ(Child<QLabel>(*window, "lbConfigGit").text(), "4. 配置Git ........ 成功");
  EXPECT_EQ(Child<QLabel>(*window, "lbConfigSSH").text(), "5. 配置安全连接 ........ 成功");
  EXPECT_EQ(Child<QLabel>(*window, "lbFinished").text(), "6. 完成");
  const std::string gitconfig = test::ReadFileBytes(Home() / ".gitconfig");
  EXPECT_EQ(gitconfig.rfind("[user]\n\temail = backup@example.invalid\n\tname = git_backup\n", 0), 0u) << gitconfig;
  const std::string sshConfig = test::ReadFileBytes(Home() / ".ssh" / "config");
  EXPECT_NE(sshConfig.find("Host gitsrv"), std::string::npos) << "the user's own lines stay";
  EXPECT_EQ(sshConfig.find("host \"gitsrv_wan\""), sshConfig.rfind("host \"gitsrv_wan\"")) << "written once";
  EXPECT_NE(sshConfig.find("\r\nhost \"gitsrv\"\n    HostName 192.168.1.20\n"), std::string::npos) << sshConfig;
  EXPECT_EQ(test::ReadFileBytes(Home() / ".ssh" / "known_hosts"),
            "192.168.1.20 ecdsa-sha2-nistp256 " + std::string(140, 'A') +
                "\n[backup.example.invalid]:65522 ecdsa-sha2-nistp256 " + std::string(140, 'A') + "\n");
  const auto key = Home() / ".ssh" / "GIT_USER_KEY";
  EXPECT_EQ(test::ReadFileBytes(key), test::ReadFileBytes(Root.Path() / "user_key"));
  EXPECT_EQ(fs::status(key).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(Home() / ".ssh").permissions(), fs::perms::owner_all);
  EXPECT_EQ(Child<TLogView>(*window, "synOpLog").toPlainText().toStdString().find("secret"), std::string::npos);

  // A deployment value missing: step 4 fails naming it; nothing after it runs.
  Config->SetValue("备份身份邮箱", "");
  Child<QTabWidget>(*window, "pc").setCurrentWidget(&Child<QWidget>(*window, "tsGit"));
  Click(*window, "sbtConfigGit");
  EXPECT_EQ(Child<QLabel>(*window, "lbConfigGit").text(), "4. 配置Git ........ 失败");
  EXPECT_EQ(Child<QLabel>(*window, "lbConfigSSH").text(), "5. 配置安全连接");
  EXPECT_NE(Port.Messages.back().Request.Text.find("备份身份邮箱"), std::string::npos);
  EXPECT_EQ(Child<QTabWidget>(*window, "pc").currentWidget(), &Child<QWidget>(*window, "tsGit"));
}

TEST_F(FmAutoBkupMaintainerTest, AManualBackupWaitsForADaemonThatDoesNotAnswer) {
  auto window = Open();
  {
    test::TDaemonProcess daemon;
    ASSERT_TRUE(test::WaitUntil([] { return IsReceiverRunning("澜启桌面守卫"); }, 10));
    SaveNew(*window, "wu", (Home() / "wu").string());
  }
  // A daemon that takes the requests and never answers.
  TIpcReceiver silent("澜启桌面守卫");
  silent.Activate();
  window->DaemonReplyWaitMilliseconds = 500;
  test::WriteFileBytes(Home() / "wu" / "new.txt", "new");
  Port.Messages.clear();
  Click(*window, "sbtExecNow");
  ASSERT_FALSE(Port.Messages.empty());
  EXPECT_EQ(Port.Messages.front().Request.Text, "桌面守卫正在执行自动备份，请稍侯再执行");
  EXPECT_EQ(ServerCommitCount("wu"), 1) << "no backup";
  std::vector<std::string> requests;
  while (silent.WaitForMessage(0)) requests.push_back(silent.ReadText());
  EXPECT_EQ(requests, (std::vector<std::string>{"req:stop_auto_bkup_thread", "req:start_auto_bkup_thread"}));
}

TEST_F(FmAutoBkupMaintainerTest, ASilentServerNeitherHoldsTheWindowNorItsClosing) {
  auto plan = CheckedPlan("qian", "qian");
  {
    TBkupPlans plans(*LocalDB, false);
    plans.Add(std::move(plan));
    plans.Save();
  }
  // A daemon that pauses and resumes its backups when asked, and remembers the requests.
  TIpcReceiver daemon("澜启桌面守卫");
  daemon.Activate();
  std::mutex lock;
  std::vector<std::string> requests;
  std::atomic<bool> quit = false;
  std::thread answering([&] {
    while (!quit)
      if (daemon.WaitForMessage(100)) {
        const std::lock_guard hold(lock);
        requests.push_back(daemon.ReadText());
        // A window that was closed meanwhile no longer listens for the answer.
        try {
          TIpcSender reply("澜启桌面守卫应答");
          reply.Activate();
          reply.SendText("rsp:OK");
        } catch (const EAppError&) {
        }
      }
  });
  const auto asked = [&] {
    const std::lock_guard hold(lock);
    return requests;
  };
  const test::TSilentListener silent;
  MoveServerToPort(silent.Port());
  // This test's ssh: its command line names the test's own server folder.
  const auto sshRunning = [&](const std::string& what) {
    return test::NamedProcessRunning("ssh", {what, ServerPath().string()});
  };
  auto window = Open();

  // The check waits for the server off the window's thread: the click returns at once.
  Child<QPushButton>(*window, "sbtCheckPlan").click();
  EXPECT_TRUE(window->Busy());
  ASSERT_TRUE(test::WaitUntil([&] { return sshRunning("test -d"); }, 30));
  EXPECT_FALSE(Child<QPushButton>(*window, "sbtExecNow").isEnabled()) << "one command at a time";
  test::ProcessEventsUntil([&] { return !window->Busy(); }, 60000);
  ASSERT_FALSE(window->Busy());

  // A manual backup whose push waits for the server: closing the window ends the push and lets
  // the daemon resume its backups.
  test::WriteFileBytes(Home() / "qian" / "new.txt", "new");
  Child<QPushButton>(*window, "sbtExecNow").click();
  ASSERT_TRUE(test::WaitUntil([&] { return sshRunning("git-receive-pack"); }, 60));
  window.reset();
  EXPECT_FALSE(sshRunning("git-receive-pack"));
  EXPECT_TRUE(test::WaitUntil([&] { return asked().size() == 2; }, 10));
  quit = true;
  answering.join();
  EXPECT_EQ(asked(), (std::vector<std::string>{"req:stop_auto_bkup_thread", "req:start_auto_bkup_thread"}));
  EXPECT_EQ(ServerCommitCount("qian"), 1) << "nothing reached the server";
}

TEST_F(FmAutoBkupMaintainerTest, ClearingALogAndRemovingOnlyTheUsersOwnFolder) {
  LocalDB->AddBkupLog("桌面守卫", llInfo, "桌面守卫已启动");
  auto window = Open();
  EXPECT_NE(Child<TLogView>(*window, "synBkupLog").toPlainText().indexOf("桌面守卫已启动"), -1);
  Child<QTabWidget>(*window, "pcLog").setCurrentWidget(&Child<QWidget>(*window, "tsOpLog"));
  Child<QAction>(*window, "miCleanLog").trigger();
  EXPECT_TRUE(fs::exists(LocalDB->mdsBkupLog.FileName)) << "the operation log page leaves the file";
  Child<QTabWidget>(*window, "pcLog").setCurrentWidget(&Child<QWidget>(*window, "tsBkupLog"));
  Child<QAction>(*window, "miCleanLog").trigger();
  EXPECT_FALSE(fs::exists(LocalDB->mdsBkupLog.FileName));
  EXPECT_EQ(Child<TLogView>(*window, "synBkupLog").toPlainText(), "");

  // A test user's stored folder that is not its backup folder stays, whatever the plan says.
  window.reset();
  fs::create_directories(Home() / "precious");
  test::WriteFileBytes(Home() / "precious" / "keep.txt", "keep");
  {
    TBkupPlans plans(*LocalDB, false);
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = "test9";
    plan->BkupPath = Home().string();
    plans.Add(std::move(plan));
    plans.Save();
  }
  window = Open();
  Port.SelectAnswers = {1};
  Click(*window, "sbtDeletePlan");
  EXPECT_TRUE(fs::exists(Home() / "precious" / "keep.txt"));
  EXPECT_NE(Child<TLogView>(*window, "synOpLog").toPlainText().indexOf("不是\"test9\"的备份文件夹，没有删除"), -1);
  EXPECT_EQ(Port.Messages.back().Request.Text, "没有全部删除，原因见当前操作日志");
  EXPECT_EQ(SavedPlans(), std::vector<std::string>{"test9"}) << "choice 1 keeps the plan";

  // A server that cannot be reached removes nothing there, and the window says so.
  fs::create_directories(ServerPath() / "test9.git");
  MoveServerToPort(1);
  Port.SelectAnswers = {2};
  Click(*window, "sbtDeletePlan");
  EXPECT_TRUE(fs::exists(ServerPath() / "test9.git"));
  EXPECT_NE(Child<TLogView>(*window, "synOpLog").toPlainText().indexOf("test9.git\"失败："), -1);
  EXPECT_EQ(Port.Messages.back().Request.Title, "错误");
  EXPECT_EQ(Port.Messages.back().Request.Text, "没有全部删除，原因见当前操作日志");
}

TEST_F(FmAutoBkupMaintainerTest, ABusyLogStaysShownAndClosingKeepsPlansSavedMeanwhile) {
  LocalDB->AddBkupLog("桌面守卫", llInfo, "桌面守卫已启动");
  auto window = Open();
  const auto shown = [&] { return Child<TLogView>(*window, "synBkupLog").toPlainText(); };
  ASSERT_NE(shown().indexOf("桌面守卫已启动"), -1);

  // The daemon holds the log for longer than a reading waits: the view keeps what it showed.
  {
    const TDataFile held(LocalDB->mdsBkupLog.FileName, 0);
    Port.Messages.clear();
    Child<QTimer>(*window, "tmUpdateBackupLog").start(1);
    test::ProcessEventsUntil([&] { return !Port.Messages.empty(); }, 30000);
    ASSERT_FALSE(Port.Messages.empty()) << "the failed reading is reported";
    EXPECT_NE(shown().indexOf("桌面守卫已启动"), -1);
  }

  // Another program saves a plan while the window is open; closing the window keeps it.
  {
    TBkupPlans plans(*LocalDB, false);
    plans.Add(NewPlan("zhao", "zhao"));
    plans.Save();
  }
  window.reset();
  EXPECT_EQ(SavedPlans(), std::vector<std::string>{"zhao"});
}

TEST_F(FmAutoBkupMaintainerTest, TheGitPageInstallsGitFromTheLibrary) {
  // No git on the path; the library's "Git" is an installer that puts a git there.
  const fs::path bin = Root.Path() / "bin";
  fs::create_directories(bin);
  test::TEnvGuard path("PATH", "/nonexistent:" + bin.string());
  const fs::path installer = Root.Path() / "Git-9.9.9-test.sh";
  test::WriteFileBytes(installer, "#!/bin/sh\necho \"$@\" > '" + (Root.Path() / "switches").string() +
                                      "'\nprintf '#!/bin/sh\\necho git version 9.9.9\\n' > '" + (bin / "git").string() +
                                      "'\n/bin/chmod +x '" + (bin / "git").string() + "'\n");
  TSoftwareRec entry;
  entry.sw_name = "Git";
  entry.SetVersion(9, 9, 9);
  entry.target_platform = GetWinPlatform();
  entry.file_name = installer.filename().string();
  entry.local_file = installer.string();
  {
    TDBConnection connection;
    connection.SetParams(test::TestDBParams());
    connection.Open();
    connection.Execute("delete from software_title");
    entry.Save(connection, Port);
  }
  test::WriteFileBytes(Root.Path() / "user_key", "key");
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"备份身份邮箱", "a@b.invalid"}, {"备份服务器局域网地址", "10.0.0.1"}, {"备份服务器外网地址", "example.invalid"},
           {"备份服务器主机公钥", "AAAA"}, {"备份服务器密钥文件", (Root.Path() / "user_key").string()},
           {"Git安装包SHA256", FileSha256(installer.string())}})
    Config->SetValue(key, value);
  auto window = Open();
  EXPECT_EQ(Child<QTabWidget>(*window, "pc").currentWidget(), &Child<QWidget>(*window, "tsGit")) << "no git";
  EXPECT_EQ(Child<QLabel>(*window, "lbInstalledGitVer").text(), "这台电脑尚未安装Git软件");
  Click(*window, "sbtConfigGit");
  EXPECT_EQ(Child<QLabel>(*window, "lbDownloadGit").text(), "2. 下载Git ........ 成功");
  EXPECT_EQ(Child<QLabel>(*window, "lbInstallGit").text(), "3. 安装Git ........ 成功");
  EXPECT_EQ(test::ReadFileBytes(Root.Path() / "switches"), "/SP- /SILENT /SUPPRESSMSGBOXES /ALLUSERS /LANG=zh_CN\n");
  EXPECT_EQ(Child<QLabel>(*window, "lbInstalledGitVer").text().toStdString(),
            "这台电脑已经安装Git软件，版本是：9.9.9/" + GetWinPlatform());
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / installer.filename())) << "the installer is deleted";
  // The stand-in Git reaches no server: the settings are written, but success is not claimed.
  EXPECT_EQ(Child<QLabel>(*window, "lbConfigSSH").text(), "5. 配置安全连接 ........ 失败");
  EXPECT_NE(Port.Messages.back().Request.Text.find("无法连接备份服务器“gitsrv”"), std::string::npos)
      << Port.Messages.back().Request.Text;
  EXPECT_EQ(Child<QTabWidget>(*window, "pc").currentWidget(), &Child<QWidget>(*window, "tsGit"));
}

TEST_F(FmAutoBkupMaintainerTest, TheGitPageWithoutTheLibrary) {
  test::TEnvGuard path("PATH", "/nonexistent");
  test::WriteFileBytes(Root.Path() / "db.cfg", "APPDB.SERVER=127.0.0.1\nAPPDB.PORT=1\n");
  DBConfig = std::make_unique<TAppConfig>((Root.Path() / "db.cfg").string(), false);
  DM = std::make_unique<TfmDM>(*DBConfig);
  auto window = Open();
  Click(*window, "sbtConfigGit");
  EXPECT_EQ(Child<QLabel>(*window, "lbRemoveInstalledGit").text(), "1. 卸载已安装的Git ........ 跳过");
  EXPECT_EQ(Child<QLabel>(*window, "lbDownloadGit").text(), "2. 下载Git ........ 失败");
  EXPECT_EQ(Port.Messages.back().Request.Text, "数据库连接失败，无法下载Git软件");
  EXPECT_EQ(Child<QLabel>(*window, "PanelDB").text(), "数据库连接失败");
  EXPECT_FALSE(Child<QTabWidget>(*window, "pc").isEnabled()) << "the window stays unusable";
}

}  // namespace
}  // namespace lanqi
