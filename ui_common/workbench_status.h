// What the two workbench windows share beside their work: the three-panel status bar (panel 0
// the database state, 160 wide; panel 1 the busy text, 600 wide; panel 2 the progress, the rest)
// and the busy state (hourglass, controls disabled, the text in panel 1).
#pragma once

#include <QPointer>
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

// Busy states nest (a connection made inside a longer piece of work): the window takes input
// again once the outermost one has ended, and never after KeepDisabled.
class TBusyState {
 public:
  TBusyState(QWidget& window, QLabel& panel) : FWindow(window), FPanel(panel) {}
  // A window that goes away while busy gives the cursor back.
  ~TBusyState();
  TBusyState(const TBusyState&) = delete;
  TBusyState& operator=(const TBusyState&) = delete;

  void Begin(const QString& text);
  void End(const QString& text);
  // The window cannot work at all (its library is out of reach): its controls stay disabled.
  void KeepDisabled();

 private:
  QWidget& FWindow;
  QLabel& FPanel;
  int FDepth = 0;
  bool FKeptDisabled = false;
  // Where the keyboard was, given back when the window takes input again.
  QPointer<QWidget> FFocus;
};

}  // namespace lanqi
