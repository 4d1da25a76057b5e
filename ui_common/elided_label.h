// A one-line label that never widens its window: a text longer than the room it has is cut with
// "…" and shown whole as the tool tip. text() stays the whole text.
#pragma once

#include <QLabel>

namespace lanqi {

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr) : TElidedLabel(QString(), parent) {}
  TElidedLabel(const QString& text, QWidget* parent);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace lanqi
