// The backup windows on a computer without Git: they say why they cannot read the backups and
// offer nothing they cannot do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "backup_ui/fm_restore_files.h"
#include "backup_ui/overview_page.h"
#include "core/utf8_path.h"
#include "tests/support/app_data_home.h"
#include "tests/support/env_guard.h"
#include "tests/support/find_child.h"
#include "tests/support/scripted_user_port.h"
#include "tests/support/temp_folder.h"
#include "tests/support/qt_wait.h"

namespace lanqi {
namespace {

using test::Child;

TEST(FmRestoreFilesWithoutGitTest, SaysWhyAndOffersNoRestore) {
  const test::TTempFolder root;
  const test::TAppDataHome dataHome(root.Path() / "data");
  // With PATH empty, a Git installed on the test computer is not found, and the window meets the
  // same conditions as on a computer without it.
  const test::TEnvGuard path("PATH", std::string());
  // The file does not exist, which TAppConfig accepts, so the server settings are read from an
  // empty configuration.
  TAppConfig config(PathToUtf8(root.Path() / "none.cfg"), false);
  TdmLocalDB localDB;
  test::TScriptedUserPort port;
  TBkupPlan plan;
  plan.UserName = "zhou";
  plan.BkupPath = PathToUtf8(root.Path() / "zhou");
  TfmRestoreFiles window(plan, TBkupServer::Read(config), localDB, {}, port, [](TLogLevel, const std::string&) {});
  window.show();
  // The window reads while events are processed, so the label and buttons are checked only after
  // reading has ended.
  test::ProcessEventsUntil([&] { return !window.Reading(); }, 30000);
  ASSERT_FALSE(window.Reading());
  EXPECT_EQ(Child<QLabel>(window, "lbSource").text(), "这台电脑尚未安装Git软件，无法读取备份");
  EXPECT_EQ(Child<QTreeWidget>(window, "lvBackups").topLevelItemCount(), 0);
  for (const char* button : {"sbtRestoreOriginal", "sbtRestoreElsewhere", "sbtRestoreMissing"})
    EXPECT_FALSE(Child<QPushButton>(window, button).isEnabled()) << button;
  // The reason belongs in the window itself; a message box would have been recorded by the port.
  EXPECT_TRUE(port.Messages.empty());
}

TEST(OverviewPageWithoutGitTest, SaysWhyInTheStatusLine) {
  const test::TEnvGuard path("PATH", std::string());
  const test::TTempFolder root;
  TAppConfig config(PathToUtf8(root.Path() / "none.cfg"), false);
  test::TScriptedUserPort port;
  // Declared before the page because the page's callback writes into it by reference and must not
  // outlive it.
  std::vector<QString> status;
  TOverviewPage page(config, port, [] { return std::vector<std::string>(); }, [](const std::string&) {},
                     [&](const QString& text) { status.push_back(text); }, nullptr);
  page.Refresh();
  test::ProcessEventsUntil([&] { return !page.Reading(); }, 30000);
  ASSERT_FALSE(page.Reading());
  ASSERT_FALSE(status.empty());
  // Only the last text counts, so progress texts sent before it do not matter.
  EXPECT_EQ(status.back(), "这台电脑尚未安装Git软件，无法连接备份服务器");
  EXPECT_EQ(Child<QTreeWidget>(page, "lvServerUsers").topLevelItemCount(), 0);
  // The button must be usable again after a failure, or the read could not be repeated without a
  // new page.
  EXPECT_TRUE(Child<QPushButton>(page, "sbtRefreshOverview").isEnabled());
}

}  // namespace
}  // namespace lanqi
