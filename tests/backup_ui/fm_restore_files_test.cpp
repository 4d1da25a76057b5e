// The restore window over a real plan, git, the private sshd and the real daemon: what it marks,
// and restores driven through its widgets, checked on disk.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>

#include "backup_ui/fm_autobkup_maintainer.h"
#include "backup_ui/fm_restore_files.h"
#include "backup_ui/log_view.h"
#include "ui_common/progress_panel.h"
#include "platform/ipc.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/daemon/daemon_process.h"
#include "tests/support/find_child.h"
#include "tests/support/library_fixture.h"
#include "tests/support/pattern_bytes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/silent_listener.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::Child;

class FmRestoreFilesTest : public test::BackupServerTest {
 protected:
  // A link to the daemon for the window's work; this test's daemon installs nothing.
  TfmRestoreFiles::TNewDaemonLink NewDaemonLink = [this](TUserPort& port) {
    return std::make_unique<TDaemonLink>(*LocalDB, port, [](const std::string&) { return std::string(); });
  };
  // The window once it has done what it does in the background.
  static void WaitUntilRead(const TfmRestoreFiles& window) {
    test::ProcessEventsUntil([&] { return !window.Reading(); }, 60000);
    ASSERT_FALSE(window.Reading());
  }
  // The item of a stored path in the file tree.
  static QTreeWidgetItem* Item(const TfmRestoreFiles& window, const QString& path) {
    for (QTreeWidgetItemIterator it(&Child<QTreeWidget>(window, "tvFiles")); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toString() == path) return *it;
    ADD_FAILURE() << "no item " << path.toStdString();
    return nullptr;
  }
  static void Choose(const TfmRestoreFiles& window, const QString& path) {
    auto& tree = Child<QTreeWidget>(window, "tvFiles");
    tree.clearSelection();
    if (QTreeWidgetItem* item = Item(window, path)) item->setSelected(true);
  }
};

TEST_F(FmRestoreFilesTest, MarksTheFolderNowAndRestoresThroughTheWidgets) {
  auto plan = CheckedPlan("he", "he的文件");
  const std::string folder = plan->BkupPath;
  test::WriteFileBytes(folder + "/a.txt", "old");
  fs::create_directories(folder + "/资料");
  test::WriteFileBytes(folder + "/资料/b.txt", "b");
  Backup(*plan, "人工备份");
  test::WriteFileBytes(folder + "/a.txt", "new");
  Backup(*plan, "桌面守卫自动执行的备份");
  // Since then: a.txt overwritten, the folder deleted.
  test::WriteFileBytes(folder + "/a.txt", "today");
  fs::remove_all(folder + "/资料");
  const std::string before = RefsIndexAndServer(folder, "he");

  test::TDaemonProcess daemon;
  ASSERT_TRUE(test::WaitUntil([] { return IsReceiverRunning("澜启桌面守卫"); }, 10));
  std::vector<std::string> operationLog;
  TfmRestoreFiles window(*plan, Check->Server(), *LocalDB, NewDaemonLink, Port,
                         [&](TLogLevel, const std::string& text) { operationLog.push_back(text); });
  window.show();
  WaitUntilRead(window);
  const int width = window.width();

  auto& backups = Child<QTreeWidget>(window, "lvBackups");
  ASSERT_GE(backups.topLevelItemCount(), 3);
  EXPECT_EQ(backups.topLevelItem(0)->text(2), "桌面守卫自动执行的备份");
  EXPECT_EQ(backups.topLevelItem(1)->text(2), "人工备份");
  EXPECT_EQ(Child<QLabel>(window, "lbSource").text(), "备份记录读自服务器");

  // The newest backup against the folder now: changed yellow, missing red, also on its folder.
  const std::tuple<QString, QString, QColor> marks[] = {
      {"a.txt", "与现在不同", LogWarnColour}, {"资料", "含缺少的文件", LogErrorColour}, {"资料/b.txt", "现在缺少", LogErrorColour}};
  for (const auto& [path, text, colour] : marks) {
    QTreeWidgetItem* item = Item(window, path);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(2), text) << path.toStdString();
    EXPECT_EQ(item->foreground(0).color(), colour) << path.toStdString();
  }
  Child<QLineEdit>(window, "leFilter").setText("B.TXT");
  EXPECT_TRUE(Item(window, "a.txt")->isHidden());
  EXPECT_FALSE(Item(window, "资料/b.txt")->isHidden());
  Child<QLineEdit>(window, "leFilter").clear();

  // a.txt from the older backup to the original place: today's version is kept beside it.
  backups.setCurrentItem(backups.topLevelItem(1));
  WaitUntilRead(window);
  Choose(window, "a.txt");
  Port.MessageAnswers.push_back(TMsgResult::OK);
  Child<QPushButton>(window, "sbtRestoreOriginal").click();
  WaitUntilRead(window);
  // The question with its counts, then the outcome.
  ASSERT_GE(Port.Messages.size(), 2u);
  const std::string question = Port.Messages[Port.Messages.size() - 2].Request.Text;
  EXPECT_NE(question.find("恢复1个文件到原位置"), std::string::npos) << question;
  EXPECT_NE(question.find("1个现有文件与备份不同"), std::string::npos) << question;
  EXPECT_EQ(Port.Messages.back().Request.Kind, TMsgKind::Information);
  EXPECT_EQ(test::ReadFileBytes(folder + "/a.txt"), "old");
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("a (恢复前 ")) kept.push_back(test::ReadFileBytes(entry.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"today"});
  WaitUntilRead(window);

  // What is missing, and a folder into another folder the user picks.
  Port.MessageAnswers.push_back(TMsgResult::OK);
  Child<QPushButton>(window, "sbtRestoreMissing").click();
  WaitUntilRead(window);
  EXPECT_EQ(test::ReadFileBytes(folder + "/资料/b.txt"), "b");
  WaitUntilRead(window);
  const fs::path elsewhere = Root.Path() / "取回的文件";
  fs::create_directories(elsewhere);
  Port.FileAnswers.push_back(elsewhere.string());
  Port.MessageAnswers.push_back(TMsgResult::OK);
  Choose(window, "资料");
  Child<QPushButton>(window, "sbtRestoreElsewhere").click();
  WaitUntilRead(window);
  EXPECT_EQ(test::ReadFileBytes(elsewhere / "资料" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(elsewhere / "a.txt"));
  WaitUntilRead(window);
  // The window keeps its size: a status longer than it is cut there and whole in its tip.
  auto& status = Child<QLabel>(window, "PanelMsg");
  const QString longStatus = "已恢复到" + QString::fromStdString((elsewhere / std::string(300, 'y')).string());
  status.setText(longStatus);
  QTest::qWait(100);
  status.repaint();
  EXPECT_EQ(window.width(), width);
  EXPECT_EQ(status.toolTip(), longStatus);

  ASSERT_EQ(operationLog.size(), 3u);
  EXPECT_EQ(Port.Messages.back().Request.Text, operationLog.back());
  EXPECT_EQ(operationLog[0].rfind("从\"he\"在" + backups.topLevelItem(1)->text(0).toStdString() + "的备份恢复到原位置", 0), 0u)
      << operationLog[0];
  const auto log = BackupLog();
  EXPECT_TRUE(test::Contains(log, "[成功] 自动备份维护> " + operationLog[0])) << test::Joined(log);
  // Each restore to the original place paused the daemon and resumed it.
  EXPECT_EQ(std::count(log.begin(), log.end(), "[成功] 自动备份维护> 收到澜启桌面守卫应答: rsp:OK"), 4) << test::Joined(log);
  EXPECT_EQ(RefsIndexAndServer(folder, "he"), before);
}

TEST_F(FmRestoreFilesTest, ClosingNeverWaitsForASilentServer) {
  auto plan = CheckedPlan("gao", "gao");
  const test::TSilentListener listener;
  MoveServerToPort(listener.Port());
  auto window = std::make_unique<TfmRestoreFiles>(*plan, Check->Server(), *LocalDB, NewDaemonLink, Port,
                                                  [](TLogLevel, const std::string&) {});
  // The server's silence lasts as long as ssh waits for it (15 s and more); the window goes at once.
  const auto start = std::chrono::steady_clock::now();
  window->show();
  QApplication::processEvents();
  EXPECT_TRUE(window->Reading());
  window->close();
  window.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A daemon that takes every request and answers none, or only its first (the pause); closing the
// window or 取消恢复 never waits for it, whatever the restore was doing, and a file is left either
// as it was or restored whole.
TEST_F(FmRestoreFilesTest, ClosingOrCancellingNeverWaitsForADaemonThatDoesNotAnswer) {
  auto plan = CheckedPlan("wen", "wen");
  const std::string folder = plan->BkupPath;
  const std::string stored = test::PatternBytes(96 * 1048576, 7), today = "today";
  test::WriteFileBytes(folder + "/big.bin", stored);
  Backup(*plan, "人工备份");
  ASSERT_EQ(plan->LastExecResult, erSucceeded) << test::Joined(BackupLog());
  struct TCase {
    const char* What;
    bool AnswersThePause;
    bool Cancel;  // 取消恢复 instead of closing
  };
  for (const TCase& row : {TCase{"closed while the daemon does not pause", false, false},
                           TCase{"cancelled while the daemon does not pause", false, true},
                           TCase{"closed while a large file is written", true, false}}) {
    SCOPED_TRACE(row.What);
    test::WriteFileBytes(folder + "/big.bin", today);
    TIpcReceiver daemon("澜启桌面守卫");
    daemon.Activate();
    auto window = std::make_unique<TfmRestoreFiles>(*plan, Check->Server(), *LocalDB, NewDaemonLink, Port,
                                                    [](TLogLevel, const std::string&) {});
    window->show();
    WaitUntilRead(*window);
    Choose(*window, "big.bin");
    Port.MessageAnswers.push_back(TMsgResult::OK);
    Child<QPushButton>(*window, "sbtRestoreOriginal").click();
    test::ProcessEventsUntil([&] { return daemon.WaitForMessage(0); }, 10000);
    ASSERT_TRUE(daemon.WaitForMessage(0));
    EXPECT_EQ(daemon.ReadText(), "req:stop_auto_bkup_thread");
    if (row.AnswersThePause) {
      TIpcSender reply("澜启桌面守卫应答");
      reply.Activate();
      reply.SendText("rsp:OK");
      test::ProcessEventsUntil([&] { return Child<TProgressPanel>(*window, "PanelProgress").Percent() > 0; }, 10000);
    }

    const auto start = std::chrono::steady_clock::now();
    if (row.Cancel) {
      Child<QPushButton>(*window, "sbtCancel").click();
      test::ProcessEventsUntil([&] { return !window->Reading(); }, 10000);
      EXPECT_FALSE(window->Reading());
      EXPECT_NE(Port.Messages.back().Request.Text.find("（已取消）"), std::string::npos) << Port.Messages.back().Request.Text;
    } else {
      window->close();
      EXPECT_FALSE(window->isVisible());
      window.reset();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The daemon was told to resume.
    ASSERT_TRUE(daemon.WaitForMessage(1000));
    EXPECT_EQ(daemon.ReadText(), "req:start_auto_bkup_thread");
    const std::string now = test::ReadFileBytes(folder + "/big.bin");
    if (row.AnswersThePause) {
      EXPECT_TRUE(now == today || now == stored) << now.size() << " bytes";
    } else {
      EXPECT_EQ(now, today);
    }
    EXPECT_FALSE(fs::exists(folder + "/big.bin.恢复中"));
  }
}

TEST_F(FmRestoreFilesTest, TheMaintainerOpensItForTheSelectedPlan) {
  auto plan = CheckedPlan("qin", "qin");
  TBkupPlans plans(*LocalDB, false);
  plans.Add(std::move(plan));
  plans.Save();
  test::WriteTestConfig(Root.Path() / "db.cfg");
  TAppConfig dbConfig((Root.Path() / "db.cfg").string(), false);
  TfmDM dm(dbConfig);
  TfmAutoBkupMaintainer maintainer(dm, *LocalDB, *Config, Port);
  maintainer.show();
  test::ProcessEventsUntil([&] { return !maintainer.Busy(); }, 60000);
  std::string opened;
  QTimer::singleShot(0, [&] {
    if (auto* window = qobject_cast<TfmRestoreFiles*>(QApplication::activeModalWidget())) {
      opened = window->windowTitle().toStdString();
      window->close();
    }
  });
  Child<QPushButton>(maintainer, "sbtRestoreFiles").click();
  EXPECT_EQ(opened, "恢复文件 -- qin");
}

}  // namespace
}  // namespace lanqi
