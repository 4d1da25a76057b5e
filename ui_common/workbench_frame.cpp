#include "ui_common/workbench_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include "ui_common/progress_panel.h"
#include "ui_common/qt_text.h"

namespace lanqi {

TWorkbenchFrame::TWorkbenchFrame(QWidget& window, std::function<std::string()> connectFailure,
                                 std::function<std::string()> connectedServer)
    : QObject(&window),
      FBar(new TWorkbenchStatusBar(&window)),
      FBusy(window, *FBar->PanelMsg),
      FConnectFailure(std::move(connectFailure)),
      FConnectedServer(std::move(connectedServer)) {}

void TWorkbenchFrame::EndBusy() {
  FBusy.End({});
  FBar->PanelProgress->ResetProgress();
}

void TWorkbenchFrame::ShowProgress(const QString& text, int percent) { FBar->PanelProgress->SetProgress(text, percent); }

void TWorkbenchFrame::ShowDBState(const QString& text) { FBar->PanelDB->setText(text); }

void TWorkbenchFrame::PostDBNotification(TDBNotification notification) {
  // Qt takes the event over and delivers it on the window's thread, in posting order.
  QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(notification)));
}

void TWorkbenchFrame::customEvent(QEvent* event) {
  const auto type = static_cast<unsigned>(event->type());
  if (type < WM_DB_CONNECTING || type > WM_DB_CONNECT_RETRY) return QObject::customEvent(event);
  Show(static_cast<TDBNotification>(type));
}

void TWorkbenchFrame::Show(TDBNotification notification) {
  switch (notification) {
    case WM_DB_CONNECTING:
      ShowDBState("数据库尚未链接");
      // An attempt abandoned for a new one never ends its own busy state: the new one ends it.
      if (!FConnecting) BeginBusy("正在连接数据库");
      FConnecting = true;
      break;
    case WM_DB_CONNECTED:
      ShowConnected();
      EndConnecting();
      if (FOnConnected) FOnConnected();
      break;
    case WM_DB_RECONNECTED:
      ShowConnected();
      break;
    case WM_DB_CONNECT_FAILED: {
      ShowDBState("数据库连接失败");
      // Which server was tried and why it failed, so that a technician knows what to fix.
      const QString reason = Text(FConnectFailure());
      FBar->PanelDB->setToolTip(reason);
      EndConnecting();
      FBar->PanelMsg->setText(reason);
      FBar->PanelMsg->setToolTip(reason);
      FBusy.KeepDisabled();
      break;
    }
    case WM_DB_CONNECT_RETRY:
      ShowDBState("数据库服务器正忙");
      // The busy state's text: the connection is made or fails in the end, which replaces it.
      FBar->PanelMsg->setText(Text(FConnectFailure()));
      break;
    case WM_DB_DISCONNECTED:
      ShowDBState("数据库已经断开");
      break;
  }
}

// The text stays as it always was; the hint names the server, which may change with a
// reconnection to another server of a cluster.
void TWorkbenchFrame::ShowConnected() {
  ShowDBState("数据库连接成功");
  FBar->PanelDB->setToolTip("数据库服务器：" + Text(FConnectedServer()));
}

void TWorkbenchFrame::EndConnecting() {
  if (FConnecting) EndBusy();
  FConnecting = false;
}

}  // namespace lanqi
