/*
 * Fills and searches Qt list widgets whose items carry check boxes, and sizes those items to a
 * grid of equal columns. Text is held as UTF-8 outside the widget and converted to QString for
 * comparing, so case folding also covers letters beyond ASCII.
 */
#include "library_ui/tag_list.h"

#include <QListWidget>
#include <QStyle>

#include <algorithm>

namespace lanqi {

namespace {

bool SameTextIgnoringCase(const QString& a, const std::string& b) {
  return a.compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

void AddCheckItem(QListWidget& list, const std::string& text, bool checked) {
  // Passing the list as parent appends the item and makes the list its owner.
  auto* item = new QListWidgetItem(QString::fromStdString(text), &list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

int IndexOfTextIgnoringCase(const QListWidget& list, const std::string& text) {
  for (int i = 0; i < list.count(); ++i)
    if (SameTextIgnoringCase(list.item(i)->text(), text)) return i;
  return -1;
}

bool ContainsTextIgnoringCase(const std::vector<std::string>& texts, const std::string& text) {
  for (const auto& candidate : texts)
    if (SameTextIgnoringCase(QString::fromStdString(candidate), text)) return true;
  return false;
}

void FitTagColumns(QListWidget& list, int columnWidth) {
  const int checkBox = list.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &list) +
                       list.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &list);
  const int padding = 12;
  // In a list narrower than one column an item still gets a full column.
  const int widest = std::max(columnWidth, list.viewport()->width() - padding);
  for (int i = 0; i < list.count(); ++i) {
    QListWidgetItem* item = list.item(i);
    const int needed = checkBox + list.fontMetrics().horizontalAdvance(item->text()) + padding;
    // Rounds up to whole columns: with columnWidth 100, a needed width of 130 gives (130 + 99) /
    // 100 = 2 columns, so 200 pixels, while exactly 100 stays at one.
    const int columns = (needed + columnWidth - 1) / columnWidth;
    item->setSizeHint(QSize(std::min(columns * columnWidth, widest), 26));
    item->setToolTip(needed > columnWidth ? item->text() : QString());
  }
}

std::vector<std::string> ItemTexts(const QListWidget& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(list.item(i)->text().toStdString());
  return texts;
}

}  // namespace lanqi
