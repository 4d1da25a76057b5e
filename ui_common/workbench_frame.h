// The frame both workbench windows share: the status bar, the busy state, and the library
// connection's notifications shown in them on the window's own thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "core/db_notification.h"
#include "ui_common/busy_job.h"
#include "ui_common/workbench_status.h"

class QLabel;
class QStatusBar;

namespace lanqi {

class TWorkbenchFrame : public QObject, public TDBNotifyReceiver, public TBusyIndicator {
 public:
  // connectFailure tells why the last connection attempt failed, connectedServer which server
  // the connection went to, for the status bar's hint.
  TWorkbenchFrame(QWidget& window, std::function<std::string()> connectFailure,
                  std::function<std::string()> connectedServer);

  QStatusBar& StatusBar() { return *FBar; }
  QLabel& PanelMsg() { return *FBar->PanelMsg; }
  void ShowDBState(const QString& text);

  void BeginBusy(const QString& text) override { FBusy.Begin(text); }
  void EndBusy() override;
  void ShowProgress(const QString& text, int percent) override;

  // What the window does once a connection is made (not when a lost one comes back by itself).
  void OnConnected(std::function<void()> action) { FOnConnected = std::move(action); }

  void PostDBNotification(TDBNotification notification) override;

 protected:
  void customEvent(QEvent* event) override;

 private:
  void Show(TDBNotification notification);
  void EndConnecting();
  void ShowConnected();

  TWorkbenchStatusBar* FBar;
  TBusyState FBusy;
  bool FConnecting = false;
  std::function<std::string()> FConnectFailure;
  std::function<std::string()> FConnectedServer;
  std::function<void()> FOnConnected;
};

}  // namespace lanqi
