// The maintainer's page 备份概况 over the private sshd: order, colours, this computer's plans, and
// the way to a plan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>

#include "backup_ui/fm_autobkup_maintainer.h"
#include "backup_ui/overview_page.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/support/find_child.h"
#include "tests/support/library_fixture.h"
#include "tests/support/qt_wait.h"

namespace lanqi {
namespace {

using test::Child;

class OverviewPageTest : public test::BackupServerTest {};

TEST_F(OverviewPageTest, OldestFirstInRedAndThisComputersPlansLeadToThePlan) {
  {
    const test::TEnvGuard date("GIT_COMMITTER_DATE", std::to_string(NowUnixSeconds() - 4 * 86400) + " +0000");
    CheckedPlan("old", "old");
  }
  auto recent = CheckedPlan("张三", "zhang");
  Shell("git init -q --bare " + (ServerPath() / "never.git").string());
  {
    TBkupPlans plans(*LocalDB, false);
    plans.Add(std::move(recent));
    plans.Save();
  }
  test::WriteTestConfig(Root.Path() / "db.cfg");
  TAppConfig dbConfig((Root.Path() / "db.cfg").string(), false);
  TfmDM dm(dbConfig);
  TfmAutoBkupMaintainer window(dm, *LocalDB, *Config, Port);
  window.show();
  test::ProcessEventsUntil([&] { return !window.Busy(); }, 60000);

  auto& pages = Child<QTabWidget>(window, "pc");
  auto& page = Child<TOverviewPage>(window, "tsOverview");
  pages.setCurrentWidget(&page);
  test::ProcessEventsUntil([&] { return !page.Reading(); }, 60000);
  ASSERT_FALSE(page.Reading());

  auto& users = Child<QTreeWidget>(window, "lvServerUsers");
  ASSERT_EQ(users.topLevelItemCount(), 3);
  const std::tuple<QString, QString, bool, bool> rows[] = {
      // user, newest backup, red, this computer's plan
      {"never", "从未备份", true, false},
      {"old", "", true, false},
      {"张三", "", false, true},
  };
  for (int i = 0; i < 3; ++i) {
    const auto& [user, newest, red, ours] = rows[i];
    const QTreeWidgetItem& item = *users.topLevelItem(i);
    EXPECT_EQ(item.text(0), user) << i;
    if (!newest.isEmpty()) {
      EXPECT_EQ(item.text(1), newest) << i;
    }
    EXPECT_EQ(item.foreground(0).color() == QColor(Qt::red), red) << user.toStdString();
    EXPECT_EQ(item.font(0).bold(), ours) << user.toStdString();
  }
  EXPECT_EQ(users.topLevelItem(1)->text(2), "4");
  // Every cell has room, a bold one too, with a gap before the next column.
  for (int column = 0; column + 1 < users.columnCount(); ++column)
    for (int i = 0; i < 3; ++i) {
      const QTreeWidgetItem& item = *users.topLevelItem(i);
      EXPECT_GE(users.columnWidth(column), QFontMetrics(item.font(column)).horizontalAdvance(item.text(column)) + 16)
          << column << " " << item.text(column).toStdString();
    }
  EXPECT_EQ(Child<QLabel>(window, "PanelMsg").text(), "3个用户，其中2个超过3天没有备份或从未备份");

  // A double-click on this computer's plan shows it on the plans page; on another user, nothing.
  emit users.itemDoubleClicked(users.topLevelItem(1), 0);
  EXPECT_EQ(pages.currentWidget(), &page);
  emit users.itemDoubleClicked(users.topLevelItem(2), 0);
  EXPECT_EQ(pages.currentWidget(), &Child<QWidget>(window, "tsBkupPlan"));
  ASSERT_NE(window.CurrentPlan(), nullptr);
  EXPECT_EQ(window.CurrentPlan()->UserName, "张三");

  // The server away: the reason in the status bar, the list as it was.
  std::filesystem::rename(ServerPath(), Root.Path() / "server.away");
  pages.setCurrentWidget(&page);
  Child<QPushButton>(window, "sbtRefreshOverview").click();
  test::ProcessEventsUntil([&] { return !page.Reading(); }, 60000);
  ASSERT_FALSE(page.Reading());
  EXPECT_EQ(Child<QLabel>(window, "PanelMsg").text().toStdString().rfind("读取备份服务器失败：", 0), 0u);
  EXPECT_EQ(users.topLevelItemCount(), 3);
}

}  // namespace
}  // namespace lanqi
