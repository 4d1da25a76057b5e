/*
 * Builds the status bar and drives the busy state that locks a window during work. Begin and End
 * must pair up, since a depth counter lets just the outermost pair switch the cursor and re-enable
 * the controls.
 */
#include "ui_common/workbench_status.h"

#include <QApplication>
#include <QLabel>

#include "ui_common/progress_panel.h"

namespace lanqi {

TWorkbenchStatusBar::TWorkbenchStatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  setObjectName("sb");
  PanelDB = new QLabel(this);
  PanelDB->setObjectName("PanelDB");
  PanelDB->setFixedWidth(160);
  PanelMsg = new QLabel(this);
  PanelMsg->setObjectName("PanelMsg");
  PanelMsg->setFixedWidth(600);
  // As the last panel of a status bar, the progress panel takes the rest of its width.
  PanelProgress = new TProgressPanel(this);
  PanelProgress->setObjectName("PanelProgress");
  addWidget(PanelDB);
  addWidget(PanelMsg);
  addWidget(PanelProgress, 1);
}

void SetUpWorkbenchWindow(QWidget& window, const QString& caption, int width, int height) {
  window.setWindowTitle(caption);
  window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                        Qt::WindowCloseButtonHint);
  window.resize(width, height);
  QFont font = window.font();
  font.setPixelSize(16);
  window.setFont(font);
}

// Child widgets that are windows themselves, such as dialogs, are skipped and stay usable.
void EnableChildControls(QWidget& window, bool enabled) {
  for (QObject* child : window.children())
    if (auto* control = qobject_cast<QWidget*>(child); control && !control->isWindow()) control->setEnabled(enabled);
}

// One restore is enough at any depth, because Begin pushes the cursor only when leaving depth 0.
TBusyState::~TBusyState() {
  if (FDepth > 0) QApplication::restoreOverrideCursor();
}

void TBusyState::Begin(const QString& text) {
  if (FDepth++ == 0) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read before the controls are disabled, since disabling the focused widget takes its focus
    // away.
    QWidget* focus = QApplication::focusWidget();
    FFocus = focus && FWindow.isAncestorOf(focus) ? focus : nullptr;
  }
  EnableChildControls(FWindow, false);
  FPanel.setText(text);
  FWindow.repaint();
}

void TBusyState::End(const QString& text) {
  FPanel.setText(text);
  // Begin, Begin, End, End gives depths 1, 2, 1, 0; a surplus End changes only the text.
  if (FDepth > 0 && --FDepth == 0) {
    QApplication::restoreOverrideCursor();
    EnableChildControls(FWindow, !FKeptDisabled);
    // FFocus is null if that widget was destroyed meanwhile.
    if (FFocus && FFocus->isEnabled()) FFocus->setFocus();
  }
  FWindow.repaint();
}

void TBusyState::KeepDisabled() {
  FKeptDisabled = true;
  EnableChildControls(FWindow, false);
}

}  // namespace lanqi
