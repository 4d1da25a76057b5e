// The launcher: a frameless window dragged by its title bar, opening the two workbenches.
#pragma once

#include <QWidget>

#include "backup/dm_localdb.h"
#include "core/app_cfg.h"
#include "library/dm.h"
#include "core/drag_rule.h"
#include "core/user_port.h"

class QFrame;
class QStatusBar;
class QToolButton;
class QMouseEvent;

namespace lanqi {

class TfmMain : public QWidget {
  Q_OBJECT

 public:
  TfmMain(TfmDM& dm, TdmLocalDB& localDB, TAppConfig& config, TUserPort& port, QWidget* parent = nullptr);

  QFrame* pnTittle = nullptr;
  QToolButton* sbtInstallSelf = nullptr;
  QToolButton* sbtUpgradeSelf = nullptr;
  QToolButton* sbtUploadSelf = nullptr;
  QToolButton* sbtCloseSelf = nullptr;
  QToolButton* sbtSoftwareLibMaintain = nullptr;
  QToolButton* sbtAutoBkupMaintain = nullptr;
  QStatusBar* StatusBar1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void FormCreate();
  void pnTittleMouseDown(const QMouseEvent& event);
  void pnTittleMouseMove(const QMouseEvent& event);
  void pnTittleMouseUp();
  void sbtSoftwareLibMaintainClick();
  void sbtAutoBkupMaintainClick();
  void sbtCloseSelfClick();

  TfmDM& FDM;
  TdmLocalDB& FLocalDB;
  TAppConfig& FConfig;
  TUserPort& FPort;
  TPoint FLastMousePos = NoDragPos;
};

// A control keeps its hint in this property; its tool tip shows the hint only while wanted.
inline constexpr const char* HintProperty = "hint";
void ShowHint(QWidget& control, bool shown);

// Left button down, no other button, no Shift, Ctrl or Alt.
bool IsLeftButtonOnly(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

}  // namespace lanqi
