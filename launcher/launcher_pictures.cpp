/*
 * Draws each picture on a transparent pixmap through a shared helper that prepares the painter and
 * wraps the result as an icon. Pixmaps need the application object, so call these functions after
 * it exists.
 */
#include "launcher/launcher_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lanqi {

namespace {

// All drawing coordinates lie in this 96-pixel square; a smaller icon size scales the result down.
constexpr int PictureSize = 96;

template <typename Draw>
QIcon Picture(Draw draw) {
  QPixmap pixmap(PictureSize, PictureSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  return QIcon(pixmap);
}

void Disc(QPainter& painter, int top) {
  const QRectF body(16, top, 64, 22);
  QLinearGradient shade(body.topLeft(), body.topRight());
  shade.setColorAt(0, QColor(30, 90, 170));
  shade.setColorAt(0.5, QColor(90, 160, 235));
  shade.setColorAt(1, QColor(30, 90, 170));
  painter.setPen(QPen(QColor(20, 50, 110), 2));
  painter.setBrush(shade);
  QPainterPath side;
  side.moveTo(16, top + 6);
  side.lineTo(16, top + 18);
  side.arcTo(QRectF(16, top + 12, 64, 14), 180, 180);
  side.lineTo(80, top + 6);
  painter.drawPath(side);
  painter.setBrush(QColor(150, 200, 250));
  painter.drawEllipse(QRectF(16, top, 64, 13));
}

}  // namespace

QIcon SoftwareLibraryPicture() {
  return Picture([](QPainter& painter) {
    // Bottom disc first: a disc reaches 26 pixels below its top while the tops are 22 apart, so
    // each upper one overlaps the lid beneath by 4.
    for (int top : {58, 36, 14}) Disc(painter, top);
  });
}

QIcon AutoBackupPicture() {
  return Picture([](QPainter& painter) {
    painter.setPen(QPen(QColor(150, 100, 0), 2));
    painter.setBrush(QColor(240, 180, 40));
    painter.drawRoundedRect(QRectF(8, 18, 36, 16), 4, 4);
    painter.setBrush(QColor(255, 205, 70));
    painter.drawRoundedRect(QRectF(8, 26, 80, 56), 5, 5);

    const QRectF ring(30, 36, 36, 36);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(20, 140, 60), 7, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise: from the top through 280 degrees,
    // leaving 80 open at the upper right.
    painter.drawArc(ring, 90 * 16, 280 * 16);
    QPainterPath head;
    head.moveTo(44, 27);
    head.lineTo(58, 36);
    head.lineTo(44, 45);
    head.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 140, 60));
    painter.drawPath(head);
  });
}

}  // namespace lanqi
