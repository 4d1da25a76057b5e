// The automatic-backup maintainer: the plans of this computer with their editing states, the
// plan commands (check, delete, back up now), the operation and backup logs, and the Git page.
// What it decides lives in the core classes (plans, check, run, daemon link); the window is thin.
// The commands that reach the server or the daemon run off the window's thread, one at a time.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backup/plans/bkup_plan.h"
#include "backup/run/daemon_link.h"
#include "backup/server/bkup_server.h"
#include "backup_ui/window_log_port.h"
#include "core/app_cfg.h"
#include "library/dm.h"
#include "ui_common/busy_job.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QToolButton;

namespace lanqi {

class TGitPage;
class TLogView;
class TOverviewPage;
class TWorkbenchFrame;

enum TPlanEditState { psNone = 0, psView = 1, psNew = 2, psEdit = 3 };

class TfmAutoBkupMaintainer : public QDialog {
  Q_OBJECT

 public:
  TfmAutoBkupMaintainer(TfmDM& dm, TdmLocalDB& localDB, TAppConfig& config, TUserPort& port,
                        QWidget* parent = nullptr);
  ~TfmAutoBkupMaintainer() override;

  // The plan of the selected item, or none.
  TBkupPlan* CurrentPlan();
  void RefreshPlanView(TPlanEditState state);
  void SetEditState(TPlanEditState state);
  TPlanEditState EditState() const { return FEditState; }

  void LogInfo(const std::string& text) { LogLine(llInfo, text); }
  void LogSucc(const std::string& text) { LogLine(llSucc, text); }
  void LogWarn(const std::string& text) { LogLine(llWarn, text); }
  void LogError(const std::string& text) { LogLine(llError, text); }
  void ReloadBackupLog();
  // The same around a backup of this window: a log held by a writer is read next time.
  void ReloadBackupLogUnlessHeld();

  // True while a command runs off the window's thread.
  bool Busy() const { return FJob.Running(); }
  // How long the daemon's replies are waited for (60 s); shorter in tests.
  int DaemonReplyWaitMilliseconds = 60000;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  QWidget* CreatePlanPage();
  QWidget* CreatePlanDetail(QWidget* parent);
  QWidget* CreateLogPages(QWidget* parent);
  void Bind(QPushButton* button, void (TfmAutoBkupMaintainer::*handler)());
  void FormCreate();
  void FormShow();
  // The Git page when this computer still needs Git set up, else the plans page; Git is looked
  // for off the window's thread.
  void ChooseStartPage();
  // Git's installer from the library into the temporary folder, with the progress shown; for
  // work off the window's thread that talks through port.
  // Connects the library module on the calling work's thread, showing the state; false when no
  // server answered (LastConnectFailure says why).
  bool ConnectToLibrary();
  std::string DownloadGitInstaller(TUserPort& port);
  void ClearPlanDetail();
  void ShowCurrentPlan();
  void ShowLastExec(const TBkupPlan* plan);
  QListWidgetItem* AddPlanItem(const TBkupPlan& plan);
  // Under each plan's name, its last successful backup; red when past the warning age.
  void ShowPlanAges();
  // A link to the daemon for work that talks through port.
  std::unique_ptr<TDaemonLink> NewDaemonLink(TUserPort& port);
  // The plan as the check left it, or none when it failed.
  std::optional<TBkupPlan> CheckPlanWork(TUserPort& port, TBkupPlan plan);
  [[noreturn]] void ShowError(const std::string& text);
  void LogLine(TLogLevel level, const std::string& text);
  void ShowLogPage(QWidget* page);
  // Shows the plan of that user on the plans page (from the overview page).
  void SelectPlanOfUser(const std::string& userName);

  void lbxPlansClick();
  void sbtNewPlanClick();
  void sbtEditPlanClick();
  void sbtDiscardClick();
  void leNameEditingDone();
  void sbtBrowseClick();
  void sbtCreateTargetFolderClick();
  void sbtRandomTimeClick();
  void sbtSavePlanClick();
  void sbtCheckPlanClick();
  void sbtDeletePlanClick();
  void sbtExecNowClick();
  void sbtRestoreFilesClick();
  void tmUpdateBackupLogTimer();
  void miCleanLogClick();

  TfmDM& FDM;
  TdmLocalDB& FLocalDB;
  TAppConfig& FConfig;
  TUserPort& FAppPort;
  TWindowLogPort FPort;
  const TBkupServer FServer;
  const std::string FWinPlatform;
  std::unique_ptr<TBkupPlans> FPlans;
  TPlanEditState FEditState = psNone;
  TWorkbenchFrame* FFrame;

  // The widgets, by the object names under which tests find them.
  QTabWidget* pc = nullptr;
  TGitPage* FGitPage = nullptr;
  QWidget* tsBkupPlan = nullptr;
  TOverviewPage* tsOverview = nullptr;
  QListWidget* lbxPlans = nullptr;
  QFrame* pnPlanDetail = nullptr;
  QLineEdit* leName = nullptr;
  QPushButton* sbtCreateTargetFolder = nullptr;
  QLineEdit* leTargetFolder = nullptr;
  QPushButton* sbtBrowse = nullptr;
  QLabel* lbBkupTime = nullptr;
  QTimeEdit* dtpBkupTime = nullptr;
  QToolButton* sbtRandomTime = nullptr;
  QLabel* lbLastExec = nullptr;
  QWidget* pnEditOver = nullptr;
  QPushButton* sbtSavePlan = nullptr;
  QPushButton* sbtDiscard = nullptr;
  QWidget* pnEditPlan = nullptr;
  QPushButton* sbtDeletePlan = nullptr;
  QPushButton* sbtNewPlan = nullptr;
  QPushButton* sbtEditPlan = nullptr;
  QPushButton* sbtCheckPlan = nullptr;
  QPushButton* sbtExecNow = nullptr;
  QPushButton* sbtRestoreFiles = nullptr;
  QTabWidget* pcLog = nullptr;
  QWidget* tsBkupLog = nullptr;
  QWidget* tsOpLog = nullptr;
  TLogView* synBkupLog = nullptr;
  TLogView* synOpLog = nullptr;
  QTimer* tmUpdateBackupLog = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* miCleanLog = nullptr;
  QMenu* PopupPlans = nullptr;
  QAction* miRestoreFiles = nullptr;
  // Last: a closing window stops its work before anything the work reports to goes.
  TBusyJob FJob;
};

// Opens the maintainer modally and frees it when it closes.
void ShowAutoBkupMaintainer(TfmDM& dm, TdmLocalDB& localDB, TAppConfig& config, TUserPort& port);

}  // namespace lanqi
