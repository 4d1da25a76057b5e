/*
 * Fills the rectangle in two parts that meet at the percentage, a gradient on the left and grey on
 * the right, and then writes the caption over both.
 */
#include "ui_common/progress_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace lanqi {

QString ProgressCaption(const QString& text, int percent) {
  return text + QString("%1%").arg(percent, 4);
}

void DrawProgress(QPainter& painter, const QRect& rect, int percent, const QString& text) {
  const int p = std::clamp(percent, 0, 100);
  const int left = rect.left();
  // One past the last pixel, where QRect::right() would give the last pixel itself and make the
  // bar too narrow.
  const int right = rect.left() + rect.width();
  // Rounded down: 33 % of 150 pixels is 49.
  const int width = (right - left) * p / 100;
  if (p > 0) {
    QLinearGradient gradient(left, 0, left + width, 0);
    gradient.setColorAt(0, QColor(0, 128, 0));
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(QRect(left, rect.top(), width, rect.height()), gradient);
  }
  if (p < 100) painter.fillRect(QRect(left + width, rect.top(), right - left - width, rect.height()), QColor(192, 192, 192));
  if (text.isEmpty() && percent == 0) return;
  painter.setPen(QColor(0, 0, 128));
  painter.drawText(rect, Qt::AlignCenter, ProgressCaption(text, p));
}

}  // namespace lanqi
