/*
 * Runs the library window against a live test database. Entries are seeded or changed through the
 * fixture's own connection, Check, as another client would do it, while the window works through
 * DM. Its database work runs off the window's thread, so a test starts an action, lets Settle
 * process events until Busy ends, and then reads rows, labels and action states. File choices, tag
 * inputs and questions are answered by the scripted Port; the modal dialogs are worked by
 * callbacks that have to be armed before the action that opens them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QGroupBox>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "platform/machine.h"
#include "library_ui/dlg_audit_record.h"
#include "library_ui/dlg_upload.h"
#include "tests/support/env_guard.h"
#include "library_ui/fm_software_manager.h"
#include "library_ui/tag_list.h"
#include "ui_common/progress_panel.h"
#include "tests/support/find_child.h"
#include "tests/support/qt_wait.h"
#include "tests/support/library_fixture.h"
#include "tests/support/silent_listener.h"

namespace lanqi {
namespace {

using test::Child;
using test::LibraryTest;

class FmSoftwareManagerTest : public LibraryTest {
 protected:
  // Saves one entry through Check, which also stores the file, the digest and the audit line that
  // later tests read. The size defaults to 10 bytes, the figure the edit dialog is expected to
  // show. Returns the id the record has after Save.
  std::int64_t Seed(const std::string& name, const std::string& platform, std::vector<std::string> tags,
                    std::size_t size = 10) {
    TSoftwareRec record;
    record.sw_name = name;
    record.SetVersion(1, 0, 0);
    record.target_platform = platform;
    record.file_name = name + ".exe";
    record.local_file = MakeFile(name + ".exe", size).string();
    record.tags = std::move(tags);
    record.Save(Check, Port);
    return record.sw_id;
  }

  // Shows the window and waits for its connection to be made (or to fail).
  std::unique_ptr<TfmSoftwareManager> Open(bool admin = false) {
    auto window = std::make_unique<TfmSoftwareManager>(*DM, Port, admin);
    window->show();
    // The connection is made off the window's thread, so wait for either final text. A failed
    // connection ends the wait too; tests that need the library assert the text themselves.
    test::ProcessEventsUntil(
        [&] {
          const QString state = Child<QLabel>(*window, "PanelDB").text();
          return state == "数据库连接成功" || state == "数据库连接失败";
        },
        15000);
    // A finished connection does not mean a filled list, and tests read the rows right after Open.
    Settle(*window);
    return window;
  }

  // Lets the window work until what it started off its thread has ended.
  static void Settle(TfmSoftwareManager& window) {
    test::ProcessEventsUntil([&] { return !window.Busy(); }, 60000);
    // A fatal assertion returns from this function alone, so after a timeout the caller still goes
    // on to its own checks.
    ASSERT_FALSE(window.Busy());
  }
  static void Refresh(TfmSoftwareManager& window) {
    window.RefreshList();
    Settle(window);
  }
  static void Trigger(TfmSoftwareManager& window, const char* action) {
    Child<QAction>(window, action).trigger();
    Settle(window);
  }

  // Column 1 holds the software name. Joining in row order lets one string check both the content
  // and the sorting.
  static std::string Names(TfmSoftwareManager& window) {
    std::string names;
    for (int row = 0; row < Child<TSoftwareListModel>(window, "qrySoftwareList").rowCount(); ++row)
      names += Child<TSoftwareListModel>(window, "qrySoftwareList").index(row, 1).data().toString().toStdString() + ";";
    return names;
  }

  // Sets the whole list, unchecking what is not named, so a case does not depend on the one before
  // it.
  static void SetTagChecks(TfmSoftwareManager& window, const std::set<std::string>& checked) {
    for (int i = 0; i < Child<QListWidget>(window, "clbFilterTag").count(); ++i) {
      QListWidgetItem* item = Child<QListWidget>(window, "clbFilterTag").item(i);
      item->setCheckState(checked.count(item->text().toStdString()) ? Qt::Checked : Qt::Unchecked);
    }
  }

  // Runs steps on the modal dialog once it shows (after what the window reads first); a dialog
  // still open afterwards is cancelled.
  static void WhenDialogShown(std::function<void(TdlgUpload&)> steps) {
    // Polls rather than firing once, since the window may read from the database before it opens
    // the dialog. The application owns the timer, which goes on until an upload dialog appears, so
    // arm it just before the action.
    auto* poll = new QTimer(QApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll, steps] {
      auto* dialog = qobject_cast<TdlgUpload*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // The timer is inside its own signal here, so its deletion has to be deferred. It stops
      // before the steps run, or an event loop started by them could run them a second time.
      poll->deleteLater();
      poll->stop();
      steps(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    poll->start(10);
  }
};

TEST_F(FmSoftwareManagerTest, FiltersByPlatformAndTags) {
  // Quotes and the backslash are special inside SQL strings; a filter that built its query without
  // escaping the tag would not find C.
  const std::string odd = "it's \"q\\b";
  // C is of this computer's platform; A and B each of another one, whatever this computer is.
  std::vector<std::string> others;
  // The cases use others[0] and others[1], so at least two platforms have to remain after these
  // exclusions.
  for (const std::string platform : TargetPlatforms)
    if (platform != GetWinPlatform() && platform != "其它Linux") others.push_back(platform);
  // Choice 0 is every platform and 1 this computer's; the fixed platforms follow from 2. 其它Linux
  // stands at index 3 of the list, hence the 5 used in the last case. A name not in the list would
  // give an index past the end.
  const auto filterIndex = [](const std::string& platform) {
    return 2 + static_cast<int>(std::find(TargetPlatforms.begin(), TargetPlatforms.end(), platform) - TargetPlatforms.begin());
  };
  Seed("A", others[0], {"办公", "工具"});
  Seed("B", others[1], {"工具"});
  Seed("C", GetWinPlatform(), {odd});
  Seed("D", "其它Linux", {});
  auto window = Open();
  ASSERT_EQ(Child<QLabel>(*window, "PanelDB").text(), "数据库连接成功");
  EXPECT_EQ(Child<QCheckBox>(*window, "chbCheckAll").checkState(), Qt::Checked);
  EXPECT_EQ(Child<QListWidget>(*window, "clbFilterTag").count(), 3);
  EXPECT_EQ(Names(*window), "A;B;C;D;");
  EXPECT_TRUE(Child<QAction>(*window, "actDownloadSoftware").isEnabled());
  EXPECT_EQ(Child<QLabel>(*window, "PanelMsg").text(), "");

  struct TCase {
    int Platform;
    std::set<std::string> Tags;
    Qt::CheckState All;
    const char* Names;
  };
  // With every tag checked the tag filter is off, so D, which has no tag, shows too. With none
  // checked just untagged entries remain. In between, one matching tag is enough, and A with both
  // 办公 and 工具 still appears once. Platform and tags both have to match: B is tagged, so its
  // platform with no tag checked gives nothing.
  const TCase cases[] = {
      {0, {"办公", "工具", odd}, Qt::Checked, "A;B;C;D;"},
      {0, {}, Qt::Unchecked, "D;"},
      {0, {"工具"}, Qt::PartiallyChecked, "A;B;"},
      {0, {"办公", "工具"}, Qt::PartiallyChecked, "A;B;"},
      {0, {odd}, Qt::PartiallyChecked, "C;"},
      {1, {"办公", "工具", odd}, Qt::Checked, "C;"},
      {filterIndex(others[0]), {"办公", "工具", odd}, Qt::Checked, "A;"},
      {filterIndex(others[0]), {"工具"}, Qt::PartiallyChecked, "A;"},
      {filterIndex(others[1]), {}, Qt::Unchecked, ""},
      {5, {}, Qt::Unchecked, "D;"},
  };
  for (const auto& c : cases) {
    window->SetPlatformIndex(c.Platform);
    SetTagChecks(*window, c.Tags);
    Refresh(*window);
    EXPECT_EQ(Child<QCheckBox>(*window, "chbCheckAll").checkState(), c.All) << c.Platform << " " << c.Tags.size();
    EXPECT_EQ(Names(*window), c.Names) << c.Platform << " " << c.Tags.size();
    // Wrapped in a string because comparing two const char pointers would compare addresses.
    EXPECT_EQ(Child<QAction>(*window, "actDownloadSoftware").isEnabled(), std::string(c.Names) != "");
  }
  // The user's click on 全选 checks every tag again.
  window->SetPlatformIndex(0);
  // The last case left the box unchecked, so the first click checks the tags and the second clears
  // them, leaving D.
  Child<QCheckBox>(*window, "chbCheckAll").click();
  Settle(*window);
  EXPECT_EQ(Child<QCheckBox>(*window, "chbCheckAll").checkState(), Qt::Checked);
  EXPECT_EQ(Names(*window), "A;B;C;D;");
  Child<QCheckBox>(*window, "chbCheckAll").click();
  Settle(*window);
  EXPECT_EQ(Child<QCheckBox>(*window, "chbCheckAll").checkState(), Qt::Unchecked);
  EXPECT_EQ(Names(*window), "D;");
}

TEST_F(FmSoftwareManagerTest, UploadDownloadEditAndRemove) {
  Seed("Old", "Win32", {"工具"});
  auto window = Open();
  ASSERT_EQ(Child<QLabel>(*window, "PanelDB").text(), "数据库连接成功");

  // Upload with a new tag: the tag joins the filter, checked, and the new row is current.
  auto source = MakeFile("New-3.1.4-64.exe", 3 * 1048576 + 5, 9);
  Port.FileAnswers.push_back(source.string());
  Port.InputAnswers.push_back("新标签");
  // Browsing derives name, version and platform from New-3.1.4-64.exe, so OK passes with just the
  // new tag added.
  WhenDialogShown([](TdlgUpload& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "上传软件");
    Child<QToolButton>(dialog, "sbtBrowse").click();
    Child<QToolButton>(dialog, "sbtNewTag").click();
    Child<QPushButton>(dialog, "bbtOK").click();
  });
  Trigger(*window, "actUploadSoftware");
  EXPECT_EQ(Child<QLabel>(*window, "PanelMsg").text(), "上传成功");
  EXPECT_EQ(Child<TProgressPanel>(*window, "PanelProgress").Percent(), 0);
  EXPECT_EQ(Names(*window), "New;Old;");
  ASSERT_EQ(Child<QListWidget>(*window, "clbFilterTag").count(), 2);
  EXPECT_EQ(Child<QListWidget>(*window, "clbFilterTag").item(1)->text(), "新标签");
  EXPECT_EQ(Child<QListWidget>(*window, "clbFilterTag").item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(window->CurrentRow(), 0);
  // The size column is in units of 1048576 bytes with two decimals: the five extra bytes vanish in
  // 3.00.
  EXPECT_EQ(Child<TSoftwareListModel>(*window, "qrySoftwareList").index(0, 5).data().toString(), "3.00");
  EXPECT_EQ(Child<TSoftwareListModel>(*window, "qrySoftwareList").index(0, 6).data().toString(), "新标签");
  EXPECT_TRUE(window->isEnabled() && Child<QStatusBar>(*window, "sb").isEnabled());

  // Download it back; a cancelled save dialog changes nothing.
  Port.FileAnswers.push_back("");
  Trigger(*window, "actDownloadSoftware");
  EXPECT_EQ(Child<QLabel>(*window, "PanelMsg").text(), "上传成功");
  EXPECT_EQ(Port.FileDialogs.back(), (std::pair<std::string, std::string>{"保存为", "New-3.1.4-64.exe"}));
  auto target = Folder / "back.exe";
  Port.FileAnswers.push_back(target.string());
  Trigger(*window, "actDownloadSoftware");
  // The file is stored in parts; equal bytes prove they were joined complete and in order.
  EXPECT_EQ(test::ReadFileBytes(target), test::ReadFileBytes(source));
  EXPECT_EQ(Child<QLabel>(*window, "PanelMsg").text().toStdString(), "已经下载到: " + target.string());

  // Edit the current row.
  WhenDialogShown([](TdlgUpload& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "修改软件信息");
    EXPECT_EQ(Child<QLineEdit>(dialog, "leSWName").text(), "New");
    Child<QLineEdit>(dialog, "leSWName").setText("Newer");
    Child<QPushButton>(dialog, "bbtOK").click();
  });
  Trigger(*window, "actEditSoftwareInfo");
  EXPECT_EQ(Child<QLabel>(*window, "PanelMsg").text(), "软件信息已经保存");
  EXPECT_EQ(Names(*window), "Newer;Old;");

  // Remove: Cancel keeps the row, OK deletes it with its parts.
  Port.MessageAnswers = {TMsgResult::Cancel};
  Trigger(*window, "actRemoveSoftware");
  EXPECT_EQ(Port.Messages.back().Request.Title, "操作确认");
  EXPECT_EQ(Port.Messages.back().Request.Text, "确定要删除吗？");
  EXPECT_EQ(Port.Messages.back().Request.DefaultButton, TMsgResult::Cancel);
  EXPECT_EQ(Names(*window), "Newer;Old;");
  Port.MessageAnswers = {TMsgResult::OK};
  Trigger(*window, "actRemoveSoftware");
  EXPECT_EQ(Names(*window), "Old;");
  EXPECT_EQ(Scalar("select count(*) from software_title where sw_name='Newer'"), "0");
  // Old's single part is left, so the parts of the removed entry went with its title.
  EXPECT_EQ(Scalar("select count(*) from software_file_data"), "1");
}

TEST_F(FmSoftwareManagerTest, EditWithAnEmptyListStoresANewEntry) {
  auto window = Open();
  EXPECT_EQ(Names(*window), "");
  EXPECT_FALSE(Child<QAction>(*window, "actDownloadSoftware").isEnabled());
  auto file = MakeFile("tool.zip", 5);
  Port.FileAnswers.push_back(file.string());
  // Without a row there is nothing to edit: the title stays that of editing, but the file box is
  // open and OK stores a new entry. Browsing has to leave a platform chosen even for a plain name
  // like tool.zip, or OK would refuse.
  WhenDialogShown([](TdlgUpload& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "修改软件信息");
    EXPECT_TRUE(Child<QLineEdit>(dialog, "leFileName").isEnabled());
    Child<QToolButton>(dialog, "sbtBrowse").click();
    Child<QPushButton>(dialog, "bbtOK").click();
  });
  Trigger(*window, "actEditSoftwareInfo");
  EXPECT_EQ(Names(*window), "tool;");
  EXPECT_EQ(Scalar("select count(*) from software_file_data"), "1");

  // Remove with nothing selected deletes nothing.
  Child<QTableView>(*window, "DBGrid1").setCurrentIndex({});
  // OK is ready as the answer, so it is the missing selection and not a refused question that
  // keeps the row.
  Port.MessageAnswers = {TMsgResult::OK};
  Trigger(*window, "actRemoveSoftware");
  EXPECT_EQ(Names(*window), "tool;");
}

TEST_F(FmSoftwareManagerTest, DoubleClickEditsARowOrUploadsBelowTheRows) {
  Seed("A", "Win64", {});
  auto window = Open();
  window->resize(1200, 600);
  // Wait for the layout: the second click needs empty space below the single row.
  test::ProcessEventsUntil([&] { return Child<QTableView>(*window, "DBGrid1").viewport()->height() > 300; });
  QWidget* viewport = Child<QTableView>(*window, "DBGrid1").viewport();
  const QPoint onRow = Child<QTableView>(*window, "DBGrid1").visualRect(Child<TSoftwareListModel>(*window, "qrySoftwareList").index(0, 1)).center();
  std::vector<QString> titles;
  // visualRect gives viewport coordinates, so both clicks go to the viewport: one at the middle of
  // row 0, one 5 pixels above the lower edge. The steps just note the title and leave the dialog
  // open, so it is cancelled.
  for (QPoint at : {onRow, QPoint(onRow.x(), viewport->height() - 5)}) {
    WhenDialogShown([&](TdlgUpload& dialog) { titles.push_back(dialog.windowTitle()); });
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    Settle(*window);
  }
  EXPECT_EQ(titles, (std::vector<QString>{"修改软件信息", "上传软件"}));
}

TEST_F(FmSoftwareManagerTest, FailedConnectLeavesOnlyClosingAndAdminModeShowsTheDaemonButton) {
  // Nothing is expected to listen on port 1 of this machine, so the connection is refused rather
  // than left waiting.
  test::WriteFileBytes(Folder / "refused.cfg", "APPDB.SERVER=127.0.0.1\nAPPDB.PORT=1\n");
  TAppConfig refused((Folder / "refused.cfg").string(), false);
  auto failing = std::make_unique<TfmDM>(refused);
  // Open would use the working DM, so this window is built by hand. Declared after its module, it
  // is destroyed before it.
  TfmSoftwareManager window(*failing, Port, true);
  window.show();
  test::ProcessEventsUntil([&] { return Child<QLabel>(window, "PanelDB").text() == "数据库连接失败"; }, 15000);
  EXPECT_EQ(Child<QLabel>(window, "PanelDB").text(), "数据库连接失败");
  // Which server was tried and why, in the free panel and panel 0's tooltip.
  const std::string reason = "连接数据库服务器127.0.0.1:1失败：连接被拒绝（服务器没有运行，或者端口不对）。";
  // rfind from position 0 tests for a prefix, so more detail may follow the reason.
  EXPECT_EQ(Child<QLabel>(window, "PanelMsg").text().toStdString().rfind(reason, 0), 0u)
      << Child<QLabel>(window, "PanelMsg").text().toStdString();
  EXPECT_EQ(Child<QLabel>(window, "PanelDB").toolTip(), Child<QLabel>(window, "PanelMsg").text());
  EXPECT_FALSE(Child<QTableView>(window, "DBGrid1").isEnabled());
  EXPECT_FALSE(Child<QStatusBar>(window, "sb").isEnabled());
  EXPECT_FALSE(QApplication::overrideCursor()) << "the hourglass is gone";
  EXPECT_FALSE(Child<QToolButton>(window, "sbtUploadDeskGuard").isHidden());
  EXPECT_EQ(Child<QToolButton>(window, "sbtUploadDeskGuard").toolTip(), "上传“澜启桌面守卫”");

  auto plain = Open(false);
  EXPECT_TRUE(Child<QToolButton>(*plain, "sbtUploadDeskGuard").isHidden());
  EXPECT_EQ(plain->windowTitle(), "软件库维护");
  EXPECT_TRUE(plain->windowState() & Qt::WindowMaximized);
}

TEST_F(FmSoftwareManagerTest, TheStoredDigestIsShownAndCopiedAndAdministratorsSeeTheRecord) {
  // Empties the audit table so that its rows come from the two seeds alone: one for the selected
  // entry, two for the library.
  Check.Execute("delete from software_audit");
  const std::int64_t withDigest = Seed("Checked", "Win64", {});
  const std::int64_t without = Seed("Older", "Win64", {});
  Check.Execute("delete from software_file_digest where sw_id=" + std::to_string(without));
  const std::string sha256 = Scalar("select sha256 from software_file_digest where sw_id=" + std::to_string(withDigest));
  auto window = Open(true);
  ASSERT_EQ(Names(*window), "Checked;Older;");

  // The context menu copies the digest; an entry stored without one says so.
  Child<QTableView>(*window, "DBGrid1").setCurrentIndex(Child<TSoftwareListModel>(*window, "qrySoftwareList").index(0, 1));
  Trigger(*window, "actCopySha256");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), sha256);
  Child<QTableView>(*window, "DBGrid1").setCurrentIndex(Child<TSoftwareListModel>(*window, "qrySoftwareList").index(1, 1));
  Trigger(*window, "actCopySha256");
  EXPECT_EQ(Port.Messages.back().Request.Text, "这个软件保存时没有记录SHA-256校验值");

  // The edit dialog shows both facts.
  Child<QTableView>(*window, "DBGrid1").setCurrentIndex(Child<TSoftwareListModel>(*window, "qrySoftwareList").index(0, 1));
  WhenDialogShown([&](TdlgUpload& dialog) {
    EXPECT_TRUE(Child<QLabel>(dialog, "lbStoredFile").isVisible());
    EXPECT_EQ(Child<QLabel>(dialog, "lbStoredFile").text().toStdString(), "文件大小：10 字节\nSHA-256：" + sha256);
  });
  // The steps press no button, so the dialog is cancelled and the edit adds no line to the record
  // counted below.
  Trigger(*window, "actEditSoftwareInfo");

  // The record: the selected entry's, then the whole library's, newest first.
  QTimer::singleShot(0, [] {
    // Runs inside the dialog's modal loop. The record is read in the background, so wait for
    // Reading to end here and again after the check box widens the range.
    auto* dialog = qobject_cast<TdlgAuditRecord*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    test::ProcessEventsUntil([&] { return !dialog->Reading(); }, 60000);
    ASSERT_EQ(Child<QTableWidget>(*dialog, "tblRecord").rowCount(), 1);
    EXPECT_EQ(Child<QTableWidget>(*dialog, "tblRecord").item(0, 4)->text(), "上传");
    EXPECT_EQ(Child<QTableWidget>(*dialog, "tblRecord").item(0, 5)->text(), "Checked");
    EXPECT_EQ(Child<QTableWidget>(*dialog, "tblRecord").item(0, 2)->text().toStdString(), OsUserName());
    EXPECT_TRUE(Child<QTableWidget>(*dialog, "tblRecord").item(0, 3)->text().startsWith(
        QString::fromStdString(test::TestDBParams().User + "@")))
        << "the library account, as the server knew it";
    Child<QCheckBox>(*dialog, "chbWholeLibrary").setChecked(true);
    test::ProcessEventsUntil([&] { return !dialog->Reading(); }, 60000);
    ASSERT_EQ(Child<QTableWidget>(*dialog, "tblRecord").rowCount(), 2);
    EXPECT_EQ(Child<QTableWidget>(*dialog, "tblRecord").item(0, 5)->text(), "Older");
    // Trigger does not return until the dialog is closed.
    dialog->accept();
  });
  Trigger(*window, "actShowAudit");
  // The temporary window lives to the end of this statement, long enough for the action to be
  // read.
  EXPECT_FALSE(Child<QAction>(*Open(false), "actShowAudit").isVisible());
}

TEST_F(FmSoftwareManagerTest, ClosingWhileConnectingNeverWaitsForTheNetwork) {
  // A server that takes the connection and never says a word.
  const test::TSilentListener listener;
  test::WriteFileBytes(Folder / "silent.cfg", "APPDB.SERVER=127.0.0.1\nAPPDB.PORT=" + std::to_string(listener.Port()) + "\n");
  TAppConfig silent((Folder / "silent.cfg").string(), false);
  auto module = std::make_unique<TfmDM>(silent);
  auto window = std::make_unique<TfmSoftwareManager>(*module, Port, false);
  window->show();
  // This text means the attempt is still open, so the close below meets a connection that is
  // waiting.
  test::ProcessEventsUntil([&] { return Child<QLabel>(*window, "PanelDB").text() == "数据库尚未链接"; });
  EXPECT_EQ(Child<QLabel>(*window, "PanelDB").text(), "数据库尚未链接");
  QElapsedTimer timer;
  timer.start();
  // The window goes first because it uses the module. Less than 1000 milliseconds shows that
  // closing cuts the attempt instead of waiting for an answer.
  window.reset();
  module.reset();
  EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(FmSoftwareManagerTest, ClosingWhileTheLibraryKeepsAReadWaitingCutsTheCall) {
  Seed("A", "Win64", {});
  auto window = Open();
  ASSERT_EQ(Names(*window), "A;");
  // Another desktop holds the catalogue: the window's read waits for it as for a silent server.
  Check.Execute("LOCK TABLES software_title WRITE");
  // Called directly: Refresh would wait for Busy to end, which cannot happen while the table is
  // locked.
  window->RefreshList();
  // The condition is never true, so events are processed for the full time and the window can show
  // its message.
  test::ProcessEventsUntil([] { return false; }, 500);
  EXPECT_TRUE(window->Busy());
  EXPECT_EQ(Child<QLabel>(*window, "PanelMsg").text(), "正在读取软件列表") << "the window paints meanwhile";
  QElapsedTimer timer;
  timer.start();
  window.reset();
  EXPECT_LT(timer.elapsed(), 2000);
  // Unlocked after the window is gone; sooner, the read could finish by itself and the time would
  // prove nothing.
  Check.Execute("UNLOCK TABLES");
}

TEST_F(FmSoftwareManagerTest, EscapeCaptionsSizesAndAReconnection) {
  Seed("A", "Win64", {}, 1572864);  // 1.5 MiB
  auto window = Open();
  ASSERT_EQ(Child<QLabel>(*window, "PanelDB").text(), "数据库连接成功");

  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible()) << "Esc does not close a workbench";

  for (auto* button : Child<QGroupBox>(*window, "rgPlatforms").findChildren<QRadioButton*>())
    EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();

  // A desktop whose numbers have a decimal comma: the size keeps the "0.00" form.
  test::TEnvGuard locales("LOCPATH", test::RequiredEnv("LANQI_LOCPATH"));
  // Copied because the next setlocale call may overwrite the string the pointer refers to.
  const std::string before = setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(setlocale(LC_ALL, "de_DE.UTF-8"));
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the locale reads a comma";
  Refresh(*window);
  setlocale(LC_ALL, before.c_str());
  // 1572864 / 1048576 = 1.5, shown with a point although the list was read under a decimal comma.
  EXPECT_EQ(Child<TSoftwareListModel>(*window, "qrySoftwareList").index(0, 5).data().toString(), "1.50");

  // A lost connection: "已经断开" until the next operation has opened it again.
  DM->AppDB.ForceClose();
  test::ProcessEventsUntil([&] { return Child<QLabel>(*window, "PanelDB").text() == "数据库已经断开"; });
  EXPECT_EQ(Child<QLabel>(*window, "PanelDB").text(), "数据库已经断开");
  Refresh(*window);
  test::ProcessEventsUntil([&] { return Child<QLabel>(*window, "PanelDB").text() == "数据库连接成功"; });
  EXPECT_EQ(Child<QLabel>(*window, "PanelDB").text(), "数据库连接成功");
  EXPECT_EQ(Names(*window), "A;");
}

TEST_F(FmSoftwareManagerTest, TheTagListFollowsTheLibraryAndReadingAnEntryWaitsForASelection) {
  auto window = Open(true);
  const auto tags = [&] {
    std::string texts;
    for (const auto& text : ItemTexts(Child<QListWidget>(*window, "clbFilterTag"))) texts += text + ";";
    return texts;
  };
  // One digit per action in the order listed: 00111 means that download and copy need a current
  // row, while upload, edit and remove stay enabled without one.
  const auto entryActions = [&] {
    std::string enabled;
    for (const char* name : {"actDownloadSoftware", "actCopySha256", "actUploadSoftware", "actEditSoftwareInfo",
                             "actRemoveSoftware"})
      enabled += Child<QAction>(*window, name).isEnabled() ? "1" : "0";
    return enabled;
  };
  EXPECT_EQ(entryActions(), "00111") << "an empty library";

  // Stored and deleted by another client: 刷新 (F5) shows its tags, gone or new.
  const std::int64_t a = Seed("A", "Win64", {"办公"});
  Seed("B", "Win64", {"工具"});
  Trigger(*window, "actRefreshList");
  EXPECT_EQ(tags(), "办公;工具;");
  EXPECT_EQ(Names(*window), "A;B;");
  EXPECT_EQ(entryActions(), "11111") << "the first row is current";
  // A was the one entry tagged 办公, so that tag leaves the filter with it; 工具 stays through B.
  Check.Execute("delete from software_title where sw_id=" + std::to_string(a));
  Trigger(*window, "actRefreshList");
  EXPECT_EQ(tags(), "工具;");
  EXPECT_EQ(Child<QCheckBox>(*window, "chbCheckAll").checkState(), Qt::Checked);

  Child<QTableView>(*window, "DBGrid1").setCurrentIndex(QModelIndex());
  EXPECT_EQ(entryActions(), "00111") << "no row selected";
}

TEST_F(FmSoftwareManagerTest, TheDaemonButtonClaimsNothingWhenNoBuildIsThere) {
  auto window = Open(true);
  Child<QToolButton>(*window, "sbtUploadDeskGuard").click();
  Settle(*window);
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(Port.Messages.empty());
  const std::string shown = Port.Messages.back().Request.Text;
  EXPECT_NE(shown.find("没有找到桌面守卫的发行文件"), std::string::npos) << shown;
  EXPECT_NE(shown.find("DeskGuard64"), std::string::npos) << shown;
  // Looks at the whole run of messages, since a claim of success could also have come before the
  // last one.
  for (const auto& message : Port.Messages) EXPECT_NE(message.Request.Text, "上传成功");
  EXPECT_EQ(Scalar("select count(*) from software_title"), "0");
}

}  // namespace
}  // namespace lanqi
