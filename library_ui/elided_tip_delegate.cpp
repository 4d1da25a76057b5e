/*
 * Answers a tool tip request by measuring the cell's display text, showing it whole when it is too
 * wide and hiding the tip otherwise.
 */
#include "library_ui/elided_tip_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace lanqi {

bool TElidedTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  if (!event || !view || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
  const QString text = index.data(Qt::DisplayRole).toString();
  // A few pixels of cell margin on each side.
  const bool cut = option.fontMetrics.horizontalAdvance(text) + 8 > option.rect.width();
  // In a cell 100 pixels wide, text of 92 pixels still fits and 93 counts as cut.
  if (cut && !text.isEmpty())
    QToolTip::showText(event->globalPos(), text, view);
  else
    QToolTip::hideText();
  return true;
}

}  // namespace lanqi
