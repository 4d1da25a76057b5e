// The maintainer's page 备份概况: every user of the backup server with the newest backup, its
// age, the number of backups and the repository's size, oldest first; users past the warning age
// or never backed up in red, this computer's plans marked. Read in the background.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "backup/server/server_overview.h"
#include "core/app_cfg.h"
#include "ui_common/window_job.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace lanqi {

class TOverviewPage : public QWidget {
  Q_OBJECT

 public:
  // The plans of this computer by user name; selecting one shows it on the plans page; the
  // status line tells what the page does and why the server could not be read.
  using TPlanNames = std::function<std::vector<std::string>()>;
  using TSelectPlan = std::function<void(const std::string&)>;
  using TStatusLine = std::function<void(const QString&)>;

  TOverviewPage(const TAppConfig& config, TUserPort& port, TPlanNames planNames, TSelectPlan selectPlan,
                TStatusLine status, QWidget* parent);

  // Reads the server again (unless a reading runs).
  void Refresh();
  bool Reading() const { return FJob.Running(); }

 private:
  void ShowOverview(TServerOverview& overview);
  void FitColumns();

  const TBkupServer FServer;
  const int FWarningDays;
  TPlanNames FPlanNames;
  TSelectPlan FSelectPlan;
  TStatusLine FStatus;
  QLabel* lbWarningAge = nullptr;
  QPushButton* sbtRefreshOverview = nullptr;
  QTreeWidget* lvServerUsers = nullptr;
  TWindowJob FJob;
};

}  // namespace lanqi
