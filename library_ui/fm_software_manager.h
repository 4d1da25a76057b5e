// The software library workbench: the filtered catalogue and its four actions.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "library/dm.h"
#include "library_ui/software_list_model.h"
#include "library/software_rec.h"
#include "core/user_port.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QMenu;
class QTableView;
class QToolButton;
class QButtonGroup;

namespace lanqi {
class TWorkbenchFrame;
}

namespace lanqi {

class TfmSoftwareManager : public QDialog {
  Q_OBJECT

 public:
  TfmSoftwareManager(TfmDM& dm, TUserPort& port, bool adminMode, QWidget* parent = nullptr);
  ~TfmSoftwareManager() override;

  void RefreshList();
  void RefreshAndLocate(const TSoftwareRec& record);
  void OnProgress(const std::string& text, int percent);
  void ResetProgress();

  int PlatformIndex() const;
  void SetPlatformIndex(int index);
  // The current row, -1 when there is none.
  int CurrentRow() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  QWidget* CreateFilterColumn();
  QWidget* CreateListGroup();
  void FormCreate(bool adminMode);
  // The library's tags as the filter list, all checked, once connected.
  void LoadTags();
  void rgPlatformsClick();
  void chbCheckAllClick();
  void clbFilterTagClickCheck();
  void DBGrid1DblClick(bool overCell);
  void actUploadSoftwareExecute();
  void actDownloadSoftwareExecute();
  void actEditSoftwareInfoExecute();
  void actRemoveSoftwareExecute();
  void actCopySha256Execute();
  void actShowAuditExecute();
  void sbtUploadDeskGuardClick();
  void UpdateActionStates();
  // Runs a transfer; when it fails the window leaves its busy state before the failure goes on.
  void RunTransfer(const std::function<void()>& transfer);
  // Connects an action or button to a handler run through the guarded-call helper.
  void Bind(QAction* action, void (TfmSoftwareManager::*handler)());

  TfmDM& FDM;
  TUserPort& FPort;
  QButtonGroup* FPlatformButtons = nullptr;
  TWorkbenchFrame* FFrame;

  // The widgets, by the object names under which tests find them.
  QGroupBox* rgPlatforms = nullptr;
  QCheckBox* chbCheckAll = nullptr;
  QListWidget* clbFilterTag = nullptr;
  QAction* actUploadSoftware = nullptr;
  QAction* actDownloadSoftware = nullptr;
  QAction* actEditSoftwareInfo = nullptr;
  QAction* actRemoveSoftware = nullptr;
  QAction* actCopySha256 = nullptr;
  QAction* actShowAudit = nullptr;
  QToolButton* sbtUploadDeskGuard = nullptr;
  QTableView* DBGrid1 = nullptr;
  QMenu* pmGrid = nullptr;
  TSoftwareListModel* qrySoftwareList = nullptr;
};

// Opens the software manager modally and frees it when it closes.
void ShowSoftwareManager(TfmDM& dm, TUserPort& port, bool adminMode);

}  // namespace lanqi
