// The launcher: a frameless window dragged by its title bar, opening the two workbenches.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backup/store/dm_localdb.h"
#include "core/app_cfg.h"
#include "library/dm.h"
#include "core/drag_rule.h"
#include "core/user_port.h"
#include "ui_common/busy_job.h"

class QFrame;
class QStatusBar;
class QToolButton;
class QMouseEvent;

namespace lanqi {

class TfmMain : public QWidget, public TDBNotifyReceiver, public TBusyIndicator {
  Q_OBJECT

 public:
  TfmMain(TfmDM& dm, TdmLocalDB& localDB, TAppConfig& config, TUserPort& port, QWidget* parent = nullptr);
  ~TfmMain() override;

  // The connection started when the launcher is shown decides which title-bar buttons it offers.
  void PostDBNotification(TDBNotification notification) override;
  // True while work with the library runs off the launcher's thread.
  bool Busy() const { return FJob.Running(); }

  // The launcher's buttons rest under the hourglass while the library works; it still moves and
  // closes.
  void BeginBusy(const QString& text) override;
  void EndBusy() override;
  void ShowProgress(const QString& text, int percent) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void pnTittleMouseDown(const QMouseEvent& event);
  void pnTittleMouseMove(const QMouseEvent& event);
  void pnTittleMouseUp();
  void sbtSoftwareLibMaintainClick();
  void sbtAutoBkupMaintainClick();
  void sbtCloseSelfClick();
  void WMDBConnected();
  void sbtInstallSelfClick();
  void sbtUpgradeSelfClick();
  void sbtUploadSelfClick();
  // Shows the upgrade and upload buttons by how this build compares with the library's newest.
  void ShowVersionButtons(const std::string& latest);
  template <class TResult>
  void RunWithLibrary(const QString& text, std::function<TResult(TUserPort&)> work, std::function<void(TResult&)> done);

  TfmDM& FDM;
  TdmLocalDB& FLocalDB;
  TAppConfig& FConfig;
  TUserPort& FPort;
  TPoint FLastMousePos = NoDragPos;

  // The widgets, by the object names under which tests find them.
  QFrame* pnTittle = nullptr;
  QToolButton* sbtInstallSelf = nullptr;
  QToolButton* sbtUpgradeSelf = nullptr;
  QToolButton* sbtUploadSelf = nullptr;
  QToolButton* sbtCloseSelf = nullptr;
  QToolButton* sbtSoftwareLibMaintain = nullptr;
  QToolButton* sbtAutoBkupMaintain = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // The buttons put to rest while busy, with whether each was enabled.
  std::vector<std::pair<QToolButton*, bool>> FRestingButtons;
  bool FBusy = false;
  // Last: a closing launcher stops its work before anything the work reports to goes.
  TBusyJob FJob;
};

// A control keeps its hint in this property; its tool tip shows the hint only while wanted.
inline constexpr const char* HintProperty = "hint";
void ShowHint(QWidget& control, bool shown);

// Left button down, no other button, no Shift, Ctrl or Alt.
bool IsLeftButtonOnly(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

}  // namespace lanqi
