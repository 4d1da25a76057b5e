/*
 * Shows log lines in a plain-text editor with a line-number gutter beside the text. New text
 * enters the document, where a highlighter colours each block through LogLineColour, the same
 * function LineColour asks. The gutter is a separate child widget that hands its painting back to
 * the view, as the block geometry is accessible only there. The editor's updateRequest signal
 * keeps the gutter in step with scrolling and changes.
 */
#include "backup_ui/log_view.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace lanqi {

namespace {

// Courier New where it is installed; else a monospace font with Chinese glyphs; else the
// system's monospace font.
QFont LogFont() {
  const QStringList families = QFontDatabase::families();
  QFont font;
  if (families.contains("Courier New"))
    font = QFont("Courier New");
  else if (families.contains("Noto Sans Mono CJK SC"))
    font = QFont("Noto Sans Mono CJK SC");
  else
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // A size in pixels keeps the glyph height independent of the screen's DPI setting.
  font.setPixelSize(16);
  return font;
}

class TLineColours : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    // The whole block takes one colour; a line without a marker gets no format and shows the
    // palette's text colour.
    if (const auto colour = LogLineColour(text)) setFormat(0, static_cast<int>(text.size()), *colour);
  }
};

}  // namespace

// A marker counts anywhere in the line, not just at its start. A line holding both "[错误]" and
// "[成功]" comes out red.
std::optional<QColor> LogLineColour(const QString& line) {
  if (line.contains("[警告]")) return LogWarnColour;
  if (line.contains("[错误]")) return LogErrorColour;
  if (line.contains("[成功]")) return QColor(0, 255, 0);
  return std::nullopt;
}

// Must stay outside the unnamed namespace: the friend declaration in TLogView names
// lanqi::TLogGutter, and a class of that name in there would be another type without access to
// PaintGutter.
class TLogGutter : public QWidget {
 public:
  explicit TLogGutter(TLogView* view) : QWidget(view), FView(view) {}

 protected:
  void paintEvent(QPaintEvent* event) override { FView->PaintGutter(event); }

 private:
  TLogView* FView;
};

TLogView::TLogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(LogFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Base, LogViewBackground);
  colours.setColor(QPalette::Text, LogViewText);
  setPalette(colours);
  // Created before the signal is connected, because that handler and resizeEvent use FGutter
  // without a null check.
  FGutter = new TLogGutter(this);
  setViewportMargins(GutterWidth(), 0, 0, 0);
  // The document is the highlighter's parent and deletes it, so no pointer is kept.
  new TLineColours(document());
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
    // A scroll moves the pixels already painted, and just the uncovered strip is drawn anew;
    // otherwise the band that changed is repainted.
    if (dy != 0)
      FGutter->scroll(0, dy);
    else
      FGutter->update(0, rect.y(), FGutter->width(), rect.height());
  });
}

void TLogView::AppendLine(const QString& line) {
  appendPlainText(line);
  ScrollToEnd();
  // The text area and the gutter are separate widgets, so each needs its own immediate repaint.
  viewport()->repaint();
  FGutter->repaint();
}

void TLogView::SetLines(const std::vector<std::string>& lines) {
  setUpdatesEnabled(false);
  QStringList texts;
  for (const auto& line : lines) texts << QString::fromStdString(line);
  // A line break inside an entry starts a further numbered line, so line numbers can then differ
  // from positions in lines.
  setPlainText(texts.join('\n'));
  setUpdatesEnabled(true);
  ScrollToEnd();
}

// lineNumber counts from 1, block numbers from 0. A number outside the document finds an invalid
// block with empty text and yields LogViewText.
QColor TLogView::LineColour(int lineNumber) const {
  return LogLineColour(document()->findBlockByNumber(lineNumber - 1).text()).value_or(LogViewText);
}

void TLogView::ScrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void TLogView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  // The viewport margin only reserves the space; the gutter has to be fitted into it at every
  // resize.
  FGutter->setGeometry(area.left(), area.top(), GutterWidth(), area.height());
}

void TLogView::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  // The margin line at column 120.
  QPainter painter(viewport());
  // With a document margin of 4, an "x" 10 pixels wide and a scroll of 50, the line stands at 4 +
  // 1200 - 50 = 1154, so it moves with the text.
  const int x = static_cast<int>(document()->documentMargin() + fontMetrics().horizontalAdvance(QString(RightMarginColumn, 'x'))) -
                horizontalScrollBar()->value();
  painter.setPen(QColor(128, 128, 128));
  painter.drawLine(x, 0, x, viewport()->height());
}

void TLogView::PaintGutter(QPaintEvent* event) {
  QPainter painter(FGutter);
  painter.fillRect(event->rect(), palette().color(QPalette::Button));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(GutterWidth() - 1, event->rect().top(), GutterWidth() - 1, event->rect().bottom());
  painter.setPen(palette().color(QPalette::ButtonText));
  QTextBlock block = firstVisibleBlock();
  // The first visible block can begin above the viewport, which makes top negative.
  int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= event->rect().bottom()) {
    const int height = static_cast<int>(blockBoundingRect(block).height());
    // Numbers are right-aligned in 61 - 6 = 55 pixels, which leaves a gap before the margin line.
    if (block.isVisible())
      painter.drawText(0, top, GutterWidth() - 6, height, Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(block.blockNumber() + 1));
    block = block.next();
    top += height;
  }
}

}  // namespace lanqi
