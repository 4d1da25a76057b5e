/*
 * Keeps a clamped percentage and a text and redraws from them. SetProgress uses repaint, which
 * shows them before it returns, while ResetProgress leaves the drawing to the event loop.
 */
#include "ui_common/progress_panel.h"

#include <QPainter>
#include <algorithm>

#include "ui_common/progress_painter.h"

namespace lanqi {

TProgressPanel::TProgressPanel(QWidget* parent) : QWidget(parent) { setMinimumWidth(50); }

void TProgressPanel::SetProgress(const QString& text, int percent) {
  FPercent = std::clamp(percent, 0, 100);
  FText = text;
  repaint();
}

void TProgressPanel::ResetProgress() {
  FText.clear();
  FPercent = 0;
  update();
}

void TProgressPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawProgress(painter, rect(), FPercent, FText);
}

}  // namespace lanqi
