/*
 * Drives the upload dialog through its real widgets, looked up by object name, without a database.
 * UploadNew and EditInfo block in a modal loop, so a test first queues its steps with WhenShown,
 * then makes the call, and checks the record once the dialog has closed. File choices, tag inputs
 * and messages go through the scripted port, whose answers have to be queued before the click that
 * uses them. SetUp gives the dialog three tags, which the tests build on unless they set their
 * own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "core/app_def.h"
#include "core/signed_entry.h"
#include "library_ui/dlg_upload.h"
#include "platform/digest.h"
#include "tests/support/find_child.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using test::Child;

using test::TScriptedUserPort;

class DlgUploadTest : public ::testing::Test {
 protected:
  test::TTempFolder Folder;
  // The dialog takes the port in its constructor, so the port has to be declared before it;
  // destruction then runs in reverse and removes the dialog first.
  TScriptedUserPort Port;
  TdlgUpload Dialog{Port};

  void SetUp() override { Dialog.SetTagList({"办公", "Tools", "网络"}); }

  // Runs steps on the dialog once it shows modally; they end by closing it.
  void WhenShown(std::function<void()> steps) {
    // The shot fires inside the modal loop of the call that follows. The steps are captured by
    // copy because this function has returned by then; the test's own locals still live, as the
    // modal call blocks there.
    QTimer::singleShot(0, [this, steps] {
      EXPECT_EQ(QApplication::activeModalWidget(), &Dialog);
      steps();
      // Without this, steps that leave the dialog open would keep the modal call from returning.
      if (Dialog.isVisible()) Dialog.reject();
    });
  }

  std::string CheckedTags() {
    std::string checked;
    for (int i = 0; i < Child<QListWidget>(Dialog, "clbTags").count(); ++i)
      if (Child<QListWidget>(Dialog, "clbTags").item(i)->checkState() == Qt::Checked) checked += Child<QListWidget>(Dialog, "clbTags").item(i)->text().toStdString() + ";";
    return checked;
  }
};

TEST_F(DlgUploadTest, BrowsingGuessesTheDescriptionAndOkHandsOverANewRecord) {
  auto file = Folder / "Git-2.39.2-64-bit.exe";
  test::WriteFileBytes(file, "x");
  Port.FileAnswers.push_back(file.string());
  // One answer per click on the new-tag button: the first is trimmed and added, the second matches
  // Tools, the empty one adds nothing. So the three tags of SetUp become four.
  Port.InputAnswers = {"  新标签 ", "tools", ""};
  WhenShown([&] {
    EXPECT_EQ(Dialog.windowTitle(), "上传软件");
    EXPECT_TRUE(Child<QToolButton>(Dialog, "sbtBrowse").isVisible());
    EXPECT_EQ(Dialog.PlatformIndex(), -1);
    Child<QToolButton>(Dialog, "sbtBrowse").click();
    EXPECT_EQ(Child<QLineEdit>(Dialog, "leFileName").text().toStdString(), file.string());
    // The guess splits the file name: Git, then 2, 39 and 2; the 64 goes to the platform, whose
    // index 0 is stored as Win64.
    EXPECT_EQ(Child<QLineEdit>(Dialog, "leSWName").text(), "Git");
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speMainVer").value(), 2);
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speSubVer").value(), 39);
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speRev").value(), 2);
    EXPECT_EQ(Dialog.PlatformIndex(), 0);
    // A new tag is added checked; one that exists in another letter case changes nothing.
    Child<QToolButton>(Dialog, "sbtNewTag").click();
    Child<QToolButton>(Dialog, "sbtNewTag").click();
    Child<QToolButton>(Dialog, "sbtNewTag").click();
    EXPECT_EQ(Child<QListWidget>(Dialog, "clbTags").count(), 4);
    EXPECT_EQ(CheckedTags(), "新标签;");
    // Checked in another order than the list's: the record keeps the list's order.
    Child<QListWidget>(Dialog, "clbTags").item(2)->setCheckState(Qt::Checked);
    Child<QListWidget>(Dialog, "clbTags").item(0)->setCheckState(Qt::Checked);
    Child<QPushButton>(Dialog, "bbtOK").click();
  });
  std::unique_ptr<TSoftwareRec> record;
  ASSERT_TRUE(Dialog.UploadNew(record));
  EXPECT_EQ(Port.FileDialogs.at(0).first, "请选择文件");
  EXPECT_EQ(record->sw_id, 0);
  EXPECT_EQ(record->sw_name, "Git");
  EXPECT_EQ(record->VersionText(), "2.39.2");
  EXPECT_EQ(record->target_platform, "Win64");
  EXPECT_EQ(record->file_name, "Git-2.39.2-64-bit.exe");
  EXPECT_EQ(record->local_file, file.string());
  EXPECT_EQ(record->tags, (std::vector<std::string>{"办公", "网络", "新标签"}));
}

TEST_F(DlgUploadTest, ValidationMessagesKeepTheDialogOpen) {
  auto file = Folder / "a.exe";
  test::WriteFileBytes(file, "x");
  std::vector<std::string> shown;
  WhenShown([&] {
    // Clears the messages first, so a count of one proves that a click reports a single problem
    // even when several fields are wrong. A failed assertion leaves just this lambda, not the
    // steps.
    auto okShows = [&](const char* expected) {
      Port.Messages.clear();
      Child<QPushButton>(Dialog, "bbtOK").click();
      ASSERT_EQ(Port.Messages.size(), 1u) << expected;
      EXPECT_EQ(Port.Messages[0].Request.Text, expected);
      EXPECT_TRUE(Dialog.isVisible());
    };
    // OK checks file, existence, name and platform in that order and stops at the first failure,
    // so each step mends one field to reach the next message.
    okShows("没有指定文件");
    Child<QLineEdit>(Dialog, "leFileName").setText(QString::fromStdString((Folder / "missing.exe").string()));
    okShows("指定的文件不存在");
    // The blanks around the path have to be trimmed: the file is found, and local_file later
    // equals the bare path.
    Child<QLineEdit>(Dialog, "leFileName").setText(QString::fromStdString(" " + file.string() + " "));
    Child<QLineEdit>(Dialog, "leSWName").setText(" \t ");
    okShows("没有指定软件名称");
    Child<QLineEdit>(Dialog, "leSWName").setText("A");
    okShows("没有指定运行平台");
    Dialog.SetPlatformIndex(3);
    Child<QPushButton>(Dialog, "bbtOK").click();
    EXPECT_FALSE(Dialog.isVisible());
  });
  std::unique_ptr<TSoftwareRec> record;
  ASSERT_TRUE(Dialog.UploadNew(record));
  EXPECT_EQ(record->local_file, file.string());
  EXPECT_EQ(record->target_platform, "其它Linux");
}

TEST_F(DlgUploadTest, EditShowsTheStoredEntryAndCancelLeavesItUntouched) {
  TSoftwareRec stored;
  stored.sw_id = 7;
  stored.sw_name = "WPS";
  stored.file_name = "wps.exe";
  stored.SetVersion(11, 2, 3);
  // Not among the offered platforms, while TOOLS below differs from the offered Tools in case
  // alone and so shows as checked.
  stored.target_platform = "Solaris";
  stored.tags = {"TOOLS"};
  WhenShown([&] {
    EXPECT_EQ(Dialog.windowTitle(), "修改软件信息");
    EXPECT_FALSE(Child<QLineEdit>(Dialog, "leFileName").isEnabled());
    EXPECT_FALSE(Child<QToolButton>(Dialog, "sbtBrowse").isVisible());
    EXPECT_EQ(Child<QLineEdit>(Dialog, "leFileName").text(), "wps.exe");
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speMainVer").value(), 11);
    EXPECT_EQ(Dialog.PlatformIndex(), -1) << "an unknown platform selects nothing";
    EXPECT_EQ(CheckedTags(), "Tools;");
    Child<QLineEdit>(Dialog, "leSWName").setText("WPS Office");
    Dialog.reject();
  });
  EXPECT_FALSE(Dialog.EditInfo(stored));
  EXPECT_EQ(stored.sw_name, "WPS");

  // The same dialog runs again on the untouched record; index -1 blocks OK until a platform is
  // picked.
  WhenShown([&] {
    Child<QPushButton>(Dialog, "bbtOK").click();
    EXPECT_EQ(Port.Messages.back().Request.Text, "没有指定运行平台");
    Dialog.SetPlatformIndex(1);
    Child<QLineEdit>(Dialog, "leSWName").setText("WPS Office");
    Child<QPushButton>(Dialog, "bbtOK").click();
  });
  EXPECT_TRUE(Dialog.EditInfo(stored));
  EXPECT_EQ(stored.sw_id, 7);
  EXPECT_EQ(stored.sw_name, "WPS Office");
  EXPECT_EQ(stored.target_platform, "Win32");
  EXPECT_EQ(stored.local_file, "") << "an edit never uploads a file";
  EXPECT_EQ(stored.tags, std::vector<std::string>{"TOOLS"}) << "a tag left checked keeps its stored form";
}

TEST_F(DlgUploadTest, EditingChangesOnlyTheTagsTheUserChanged) {
  // The list offers 办公, Tools and 网络; 隐藏 was added by another technician meanwhile.
  struct TCase {
    std::vector<std::string> Stored;
    std::vector<std::pair<QString, Qt::CheckState>> Clicks;
    std::vector<std::string> Expected;
  };
  // Tags the list does not offer cannot be clicked, so 隐藏 survives. Second row: unchecking 办公
  // leaves 隐藏. Third: 网络 is appended after the stored tag. Fourth: TOOLS and tools are one tag,
  // and the first spelling stays.
  const TCase cases[] = {
      {{"办公", "隐藏"}, {}, {"办公", "隐藏"}},
      {{"办公", "隐藏"}, {{"办公", Qt::Unchecked}}, {"隐藏"}},
      {{"隐藏"}, {{"网络", Qt::Checked}}, {"隐藏", "网络"}},
      {{"TOOLS", "tools"}, {}, {"TOOLS"}},
  };
  for (const auto& c : cases) {
    TSoftwareRec stored;
    stored.sw_id = 3;
    stored.sw_name = "x";
    stored.target_platform = "Win64";
    stored.tags = c.Stored;
    WhenShown([&] {
      for (const auto& [text, state] : c.Clicks)
        Child<QListWidget>(Dialog, "clbTags").findItems(text, Qt::MatchExactly).front()->setCheckState(state);
      Child<QPushButton>(Dialog, "bbtOK").click();
    });
    ASSERT_TRUE(Dialog.EditInfo(stored));
    EXPECT_EQ(stored.tags, c.Expected) << c.Stored.front();
  }
}

TEST_F(DlgUploadTest, EveryTagShowsInFull) {
  Dialog.SetTagList({"办公", "一个相当长的标签名称，用来看它是否完整", "Tools"});
  Port.InputAnswers = {"短"};
  WhenShown([&] {
    Child<QToolButton>(Dialog, "sbtNewTag").click();
    QApplication::processEvents();
    const int box = Dialog.style()->pixelMetric(QStyle::PM_IndicatorWidth);
    for (int i = 0; i < Child<QListWidget>(Dialog, "clbTags").count(); ++i) {
      QListWidgetItem* item = Child<QListWidget>(Dialog, "clbTags").item(i);
      const int shown = Child<QListWidget>(Dialog, "clbTags").visualItemRect(item).width();
      // The row needs room for the check box and the text. A tooltip is expected exactly for rows
      // wider than 118 pixels.
      EXPECT_GE(shown, box + Child<QListWidget>(Dialog, "clbTags").fontMetrics().horizontalAdvance(item->text())) << item->text().toStdString();
      EXPECT_EQ(item->toolTip().isEmpty(), shown <= 118) << item->text().toStdString();
    }
  });
  std::unique_ptr<TSoftwareRec> record;
  Dialog.UploadNew(record);
}

TEST_F(DlgUploadTest, GuessedNumbersBeyondTheBoxesAreClipped) {
  auto file = Folder / "big-5000-1234567-9.exe";
  test::WriteFileBytes(file, "x");
  Port.FileAnswers.push_back(file.string());
  WhenShown([&] {
    Child<QToolButton>(Dialog, "sbtBrowse").click();
    // 5000 and 1234567 both exceed the 999 of their boxes and become 999; 9 fits and stays.
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speMainVer").value(), 999);
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speSubVer").value(), 999);
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speRev").value(), 9);
  });
  std::unique_ptr<TSoftwareRec> record;
  // The steps never press OK, so WhenShown rejects the dialog and no record is created.
  EXPECT_FALSE(Dialog.UploadNew(record));
  EXPECT_FALSE(record);
}

// A build signed by the publisher names the entry it is signed for: not the admin edition,
// which the launcher publishes, and with version 0.0.0, which stores the signed build time.
TEST_F(DlgUploadTest, ASignedBuildNamesItsEntryAndPlatform) {
  auto file = Folder / "lanqi-ops-build.exe";
  test::WriteFileBytes(file, "the program");
  const auto signature = [&](const std::string& name) {
    return SignatureFileText({{name, "Win32", "2024-03-01 09:00:00", FileSha256(file.string())}, std::string(64, '\x01')});
  };
  // The admin entry stands first, so taking the first name found would fail the check below.
  test::WriteFileBytes(file.string() + ".sig", signature(GetAdminEditionName()) + signature(GetLiteEditionName()));
  Port.FileAnswers.push_back(file.string());
  WhenShown([&] {
    // Starts from 3 so that the 0 expected later shows that browsing reset the box.
    Child<QSpinBox>(Dialog, "speMainVer").setValue(3);
    Child<QToolButton>(Dialog, "sbtBrowse").click();
    EXPECT_EQ(Child<QLineEdit>(Dialog, "leSWName").text().toStdString(), GetLiteEditionName());
    EXPECT_EQ(Dialog.PlatformIndex(), 1) << "Win32";
    EXPECT_EQ(Child<QSpinBox>(Dialog, "speMainVer").value(), 0);
  });
  std::unique_ptr<TSoftwareRec> record;
  EXPECT_FALSE(Dialog.UploadNew(record));
}

}  // namespace
}  // namespace lanqi
