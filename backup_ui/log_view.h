// A read-only log view: black, a monospace font of 16 pixels, line numbers in a 61-pixel gutter,
// a margin line at column 120, and each line coloured by the first marker in it.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <optional>
#include <string>
#include <vector>

namespace lanqi {

// The view's own colours, and the colours of warnings and errors, which other views of the
// maintainer share for what is changed and what is missing.
inline const QColor LogViewBackground{0, 0, 0};
inline const QColor LogViewText{238, 238, 238};
inline const QColor LogWarnColour{255, 255, 0};
inline const QColor LogErrorColour{255, 0, 0};

// The text colour of a log line: "[警告]" yellow, "[错误]" red, "[成功]" lime, tested in that
// order; none for other lines, which keep the view's own colour.
std::optional<QColor> LogLineColour(const QString& line);

class TLogView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TLogView(QWidget* parent = nullptr);

  // The line becomes the last one, the view scrolls to it and is painted at once, so that it
  // can be read while the caller keeps the thread busy.
  void AppendLine(const QString& line);
  // Replaces every line, then scrolls to the end.
  void SetLines(const std::vector<std::string>& lines);
  // The colour the view gives a line (its own colour when the line has no marker).
  QColor LineColour(int lineNumber) const;
  int GutterWidth() const { return 61; }
  static constexpr int RightMarginColumn = 120;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TLogGutter;
  void PaintGutter(QPaintEvent* event);
  void ScrollToEnd();

  QWidget* FGutter = nullptr;
};

}  // namespace lanqi
