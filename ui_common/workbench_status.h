// What the two workbench windows share beside their work: the three-panel status bar (panel 0
// the database state, 160 wide; panel 1 the busy text, 600 wide; panel 2 the progress, the rest)
// and the busy state (hourglass, controls disabled, the text in panel 1).
#pragma once

#include <QStatusBar>

class QLabel;

namespace lanqi {

class TProgressPanel;

class TWorkbenchStatusBar : public QStatusBar {
 public:
  explicit TWorkbenchStatusBar(QWidget* parent);

  QLabel* PanelDB = nullptr;
  QLabel* PanelMsg = nullptr;
  TProgressPanel* PanelProgress = nullptr;
};

// A workbench window: its caption, a normal window's buttons, its size and a font of 16 pixels.
void SetUpWorkbenchWindow(QWidget& window, const QString& caption, int width, int height);

// Sets the enabled state of every direct child control of the window.
void EnableChildControls(QWidget& window, bool enabled);

class TBusyState {
 public:
  TBusyState(QWidget& window, QLabel& panel) : FWindow(window), FPanel(panel) {}
  // A window that goes away while busy gives the cursor back.
  ~TBusyState();
  TBusyState(const TBusyState&) = delete;
  TBusyState& operator=(const TBusyState&) = delete;

  void Begin(const QString& text);
  void End(const QString& text);

 private:
  QWidget& FWindow;
  QLabel& FPanel;
  bool FBusy = false;
};

}  // namespace lanqi
