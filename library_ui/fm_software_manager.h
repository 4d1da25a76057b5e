// The software library workbench: the filtered catalogue and its four actions.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "core/user_port.h"
#include "library/catalogue.h"
#include "library/dm.h"
#include "library/file_parts.h"
#include "library/software_rec.h"
#include "library_ui/software_list_model.h"
#include "ui_common/busy_job.h"
#include "ui_common/workbench_frame.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QMenu;
class QTableView;
class QToolButton;
class QButtonGroup;

namespace lanqi {

class TfmSoftwareManager : public QDialog {
  Q_OBJECT

 public:
  TfmSoftwareManager(TfmDM& dm, TUserPort& port, bool adminMode, QWidget* parent = nullptr);
  ~TfmSoftwareManager() override;

  // Reads the list for the filter of now, off the window's thread.
  void RefreshList();
  // True while work runs off the window's thread.
  bool Busy() const { return FJob.Running(); }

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
  // The library's tags as the filter list, all checked, and the list, once connected.
  void LoadTags();
  // The tag list as the library holds it; joined are the tags this window's change stored.
  void ShowTags(const std::vector<std::string>& tags, const std::vector<std::string>& joined);
  // 全选 as the tags' check states say, without reading the list again.
  void ShowCheckAllState();
  TCatalogueFilter CurrentFilter() const;
  // Work with the library off the window's thread, under the busy state; done gets its result.
  template <class TResult>
  void RunWithLibrary(const QString& text, std::function<TResult(TUserPort&, TDBConnection&)> work,
                      std::function<void(TResult&)> done);
  // Runs change (it returns the entry to make current, or 0), then reads the list for the filter
  // of now, in which newTags count as checked, and shows it with the new tags in the filter list
  // and doneText in the status bar.
  void ChangeAndShowList(const QString& text, std::function<std::int64_t(TUserPort&, TDBConnection&)> change,
                         const std::vector<std::string>& newTags, const QString& doneText);
  // The list shows rows, current the row of that entry (0: the first row).
  void ShowList(TSoftwareListRows rows, std::int64_t current);
  // The edit dialog for an entry read from the library, and the saving of what it changed.
  void EditEntry(TSoftwareRec& record, const TStoredFile& stored);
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
  QAction* actRefreshList = nullptr;
  QToolButton* sbtUploadDeskGuard = nullptr;
  QTableView* DBGrid1 = nullptr;
  QMenu* pmGrid = nullptr;
  TSoftwareListModel* qrySoftwareList = nullptr;
  bool FRefreshWanted = false;
  // Last: a closing window stops its work before anything the work reports to goes.
  TBusyJob FJob;
};

// Opens the software manager modally and frees it when it closes.
void ShowSoftwareManager(TfmDM& dm, TUserPort& port, bool adminMode);

}  // namespace lanqi
