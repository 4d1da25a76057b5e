/*
 * Fills a table with the server's users from a reading in the background and opens a local plan on
 * a double click. Refresh locks the button and hands the job a reading of the server; its result
 * arrives in ShowOverview, which unlocks the button, rebuilds the rows and sums them up in the
 * status line. A failed reading leaves the earlier rows in place and shows only its output. Which
 * rows count as local is asked anew through FPlanNames at each showing, while server and warning
 * age stay as they were at construction.
 */
#include "backup_ui/overview_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "backup/plans/backup_age.h"
#include "core/guarded_call.h"
#include "core/text_utils.h"
#include "platform/machine.h"
#include "ui_common/object_names.h"
#include "ui_common/qt_text.h"

namespace lanqi {

namespace {

// The order must match the header labels set in the constructor, as cells are addressed by these
// values. ColumnCount stays last because the loops use it as their bound.
enum TColumn { colUser, colNewest, colAge, colChange, colBackups, colSize, colPlan, ColumnCount };

}  // namespace

// The configuration is only read here, so later changes to it don't reach an existing page.
// FWarningDays must be set before the body, which puts it into the label.
TOverviewPage::TOverviewPage(const TAppConfig& config, TUserPort& port, TPlanNames planNames, TSelectPlan selectPlan,
                             TStatusLine status, QWidget* parent)
    : QWidget(parent),
      FServer(TBkupServer::Read(config)),
      FWarningDays(BackupWarningDays(config)),
      FPlanNames(std::move(planNames)),
      FSelectPlan(std::move(selectPlan)),
      FStatus(std::move(status)),
      FJob(*this, port) {
  lbWarningAge = new QLabel(Text("备份服务器上每个用户的备份，最久没有备份的在前；超过" + std::to_string(FWarningDays) +
                                 "天没有备份或从未备份的用户显示为红色，本机的备份计划显示为粗体（双击打开）。"),
                            this);
  lbWarningAge->setWordWrap(true);
  sbtRefreshOverview = new QPushButton("刷新", this);
  lvServerUsers = new QTreeWidget(this);
  lvServerUsers->setHeaderLabels({"用户", "最近一次备份", "已过天数", "最近一次变动", "备份次数", "大小", "本机计划"});
  lvServerUsers->setRootIsDecorated(false);
  lvServerUsers->header()->setSectionResizeMode(QHeaderView::Interactive);
  lvServerUsers->header()->setStretchLastSection(true);

  auto* top = new QHBoxLayout;
  top->addWidget(lbWarningAge, 1);
  top->addWidget(sbtRefreshOverview, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(lvServerUsers, 1);

  connect(sbtRefreshOverview, &QPushButton::clicked, this, [this] { Refresh(); });
  // The port is captured by reference and must outlive the page. Only rows with text in the plan
  // column react, and the user name is taken back from the cell, so that cell must hold the bare
  // name.
  connect(lvServerUsers, &QTreeWidget::itemDoubleClicked, this, [this, &port](QTreeWidgetItem* item) {
    RunGuarded(port, [this, item] {
      if (!item->text(colPlan).isEmpty()) FSelectPlan(item->text(colUser).toStdString());
    });
  });
  NameObjects({{lbWarningAge, "lbWarningAge"}, {sbtRefreshOverview, "sbtRefreshOverview"}, {lvServerUsers, "lvServerUsers"}});
}

void TOverviewPage::Refresh() {
  if (Reading()) return;
  sbtRefreshOverview->setEnabled(false);
  FStatus("正在读取备份服务器上的备份…");
  // The work gets its own copy of the server settings and so needs nothing from the page while it
  // runs; widgets are touched only in ShowOverview.
  FJob.Start<TServerOverview>([server = FServer](TUserPort&) { return ReadServerOverview(server); },
                              [this](TServerOverview& overview) { ShowOverview(overview); });
}

void TOverviewPage::FitColumns() {
  // Each column as wide as its widest cell or caption (bold rows included) and a gap more, so
  // that neighbouring numbers and dates never touch.
  constexpr int Gap = 24;
  // Stops before the last column, which the header stretches over the remaining width: of seven
  // columns, 0 to 5 are fitted.
  for (int column = 0; column + 1 < ColumnCount; ++column) {
    lvServerUsers->resizeColumnToContents(column);
    lvServerUsers->setColumnWidth(column, lvServerUsers->columnWidth(column) + Gap);
  }
}

void TOverviewPage::ShowOverview(TServerOverview& overview) {
  // Comes before the check for failure, so that a failed reading can be tried again.
  sbtRefreshOverview->setEnabled(true);
  if (!overview.Read) {
    FStatus(Text(overview.Output));
    return;
  }
  SortOldestFirst(overview.Users);
  const std::vector<std::string> plans = FPlanNames();
  // One moment for the whole table, so that the ages shown and the red marking of all rows agree.
  const std::int64_t now = NowUnixSeconds();
  lvServerUsers->clear();
  int pastWarningAge = 0;
  for (const TServerUser& user : overview.Users) {
    const bool ours = std::find(plans.begin(), plans.end(), user.UserName) != plans.end();
    auto* item = new QTreeWidgetItem(lvServerUsers);
    item->setText(colUser, Text(user.UserName));
    // A user without a backup has no meaningful times, so the age and the last change stay blank.
    item->setText(colNewest, user.HasBackup ? Text(FormatLocalDateTime(user.NewestBackupTime())) : QString("从未备份"));
    item->setText(colAge, user.HasBackup ? QString::number(BackupAgeDays(user, now)) : QString());
    item->setText(colChange, user.HasBackup ? Text(FormatLocalDateTime(user.NewestChangeTime)) : QString());
    item->setText(colBackups, QString::number(user.Backups));
    item->setText(colSize, Text(FileSizeText(user.SizeBytes)));
    item->setText(colPlan, ours ? "本机" : "");
    for (int column : {colAge, colBackups, colSize}) item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    const bool past = IsPastWarningAge(user, FWarningDays, now);
    pastWarningAge += past;
    for (int column = 0; column < ColumnCount; ++column) {
      if (past) item->setForeground(column, Qt::red);
      QFont font = item->font(column);
      font.setBold(ours);
      item->setFont(column, font);
    }
  }
  // Runs after the loop because the widths depend on the texts and on the bold fonts set there.
  FitColumns();
  FStatus(Text(std::to_string(overview.Users.size()) + "个用户，其中" + std::to_string(pastWarningAge) + "个超过" +
               std::to_string(FWarningDays) + "天没有备份或从未备份"));
}

}  // namespace lanqi
