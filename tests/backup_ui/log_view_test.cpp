/*
 * Checks a log widget for the colour of its lines and for its scroll position. Colours are read
 * twice, from the view's own answer and from the formats in the text layout that Qt paints with,
 * so the two cannot drift apart. The events pumped after lines are set give Qt the chance to
 * finish highlighting and layout before these are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "backup_ui/log_view.h"

namespace lanqi {
namespace {

// The text colour the view's highlighting gave a line, or the view's own.
QColor PaintedColour(TLogView& view, int lineNumber) {
  const auto formats = view.document()->findBlockByNumber(lineNumber - 1).layout()->formats();
  // A line without formats has an empty list, on which front() must not be called.
  return formats.isEmpty() ? view.palette().color(QPalette::Text) : formats.front().format.foreground().color();
}

TEST(LogViewTest, LinesAreColouredByTheirFirstMarker) {
  TLogView view;
  view.resize(800, 300);
  // The fifth line holds three markers and is expected in yellow, the colour of [警告], although
  // [信息] and [错误] stand before it. Position in the text therefore does not decide the colour.
  view.SetLines({"2026-12-15 10:00:00.000 [信息] 张三> 开始执行自动备份计划",
                 "2026-12-15 10:00:00.000 [成功] 张三> 备份计划完成",
                 "2026-12-15 10:00:00.000 [警告] 推送本地备份库到服务器",
                 "2026-12-15 10:00:00.000 [错误] 张三> 检查变动的文件失败：",
                 "2026-12-15 10:00:00.000 [信息] 收到 [错误] 和 [警告]"});
  QApplication::processEvents();
  const QColor expected[] = {QColor(238, 238, 238), QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0),
                             QColor(255, 255, 0)};
  for (int line = 1; line <= 5; ++line) {
    EXPECT_EQ(view.LineColour(line), expected[line - 1]) << line;
    EXPECT_EQ(PaintedColour(view, line), expected[line - 1]) << line;
  }
  EXPECT_EQ(view.palette().color(QPalette::Base), QColor(0, 0, 0));
  EXPECT_EQ(view.font().pixelSize(), 16);
  EXPECT_TRUE(view.isReadOnly());
}

TEST(LogViewTest, ANewLineAlwaysScrollsToTheEnd) {
  TLogView view;
  view.resize(600, 120);
  view.show();
  std::vector<std::string> many;
  for (int i = 0; i < 100; ++i) many.push_back("line " + std::to_string(i));
  view.SetLines(many);
  QApplication::processEvents();
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
  // Moving to the top first proves that appending scrolls down even from there. No events are
  // pumped afterwards, so the position must be right when AppendLine returns.
  view.verticalScrollBar()->setValue(0);
  view.AppendLine("2026-12-15 10:00:00.000 [成功] last");
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
  // 100 lines set plus one appended make 101 blocks; a stray empty block would show here.
  EXPECT_EQ(view.document()->blockCount(), 101);
  view.SetLines({});
  EXPECT_EQ(view.toPlainText(), "");
}

}  // namespace
}  // namespace lanqi
