#include "backup_ui/widget_colours.h"

#include <QWidget>

namespace lanqi {

void SetBackground(QWidget& widget, const QColor& colour, QPalette::ColorRole role) {
  // A list paints its own base; a plain widget paints its window colour only when asked to.
  if (role == QPalette::Window) widget.setAutoFillBackground(true);
  QPalette palette = widget.palette();
  palette.setColor(role, colour);
  widget.setPalette(palette);
}

void SetTipBackground(QWidget& widget, QPalette::ColorRole role) {
  SetBackground(widget, widget.palette().color(QPalette::ToolTipBase), role);
}

}  // namespace lanqi
