// Grid cells whose text does not fit show the whole text as a tool tip.
#pragma once

#include <QStyledItemDelegate>

namespace lanqi {

class TElidedTipDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
};

}  // namespace lanqi
