// 恢复文件: the backups of one plan, the folder as it was at the chosen one with what differs from
// the folder now, and restoring a choice of it to the original place or another folder, or what
// is missing. Reading and restoring run off the window's thread; a restore shows its progress and
// can be cancelled.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/restore/plan_restore.h"
#include "ui_common/window_job.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lanqi {

class TProgressPanel;

class TfmRestoreFiles : public QDialog {
  Q_OBJECT

 public:
  // A line for the operation log of the window that opened this one.
  using TOperationLog = std::function<void(TLogLevel, const std::string&)>;

  // A link to the daemon for work that talks through the port it is given.
  using TNewDaemonLink = std::function<std::unique_ptr<TDaemonLink>(TUserPort&)>;

  TfmRestoreFiles(const TBkupPlan& plan, const TBkupServer& server, TdmLocalDB& localDB, TNewDaemonLink newDaemonLink,
                  TUserPort& port, TOperationLog operationLog, QWidget* parent = nullptr);

  // True while the backups or the files of one are read, or files are restored.
  bool Reading() const { return FJob.Running(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void ReadBackups();
  void ShowBackups(TPlanBackups& backups);
  void ReadFiles();
  void ShowFiles(TBackupFiles& files);
  void ApplyFilter();
  // The stored paths of the chosen files and folders that the filter shows.
  std::vector<std::string> ChosenPaths() const;
  const TBackupRecord* ChosenBackup() const;
  void RestoreChosen(bool elsewhere);
  void RestoreMissing();
  // Reads the chosen backup's files marked against destination, then restores those that choose
  // picks of them; noneText is shown when it picks none.
  void RestoreInto(const std::string& destination,
                   std::function<std::vector<TBackupFile>(const std::vector<TBackupFile>&)> choose,
                   const std::string& noneText);
  void Restore(const TRestoreRequest& request);
  void ShowOutcome(const TRestoreRequest& request, const std::optional<TRestoreOutcome>& outcome);
  void SetBusy(bool busy, const QString& text);
  void UpdateButtons();

  const TBkupPlan FPlan;
  const TBkupServer FServer;
  TdmLocalDB& FLocalDB;
  TNewDaemonLink FNewDaemonLink;
  TUserPort& FPort;
  TOperationLog FOperationLog;
  TPlanBackups FBackups;
  TBackupFiles FFiles;
  bool FRestoring = false;
  bool FShown = false;

  QLabel* lbSource = nullptr;
  QTreeWidget* lvBackups = nullptr;
  QLineEdit* leFilter = nullptr;
  QTreeWidget* tvFiles = nullptr;
  QPushButton* sbtRestoreOriginal = nullptr;
  QPushButton* sbtRestoreElsewhere = nullptr;
  QPushButton* sbtRestoreMissing = nullptr;
  QPushButton* sbtCancel = nullptr;
  QLabel* PanelMsg = nullptr;
  TProgressPanel* PanelProgress = nullptr;
  TWindowJob FJob;
};

}  // namespace lanqi
