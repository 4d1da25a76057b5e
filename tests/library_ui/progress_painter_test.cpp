/*
 * Paints progress bars into an off-screen image and judges them by single pixels, so no window is
 * needed. The caption text is checked separately as a plain string.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <QPainter>

#include "ui_common/progress_painter.h"

namespace lanqi {
namespace {

// The black ground shows up any pixel the bar fails to cover.
QImage Painted(int percent, const QString& text) {
  QImage image(50, 20, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  DrawProgress(painter, image.rect(), percent, text);
  return image;
}

// Gradients are sampled at pixel centres: the first pixel is a shade off the start colour.
bool Near(QRgb pixel, QRgb expected) {
  return std::abs(qRed(pixel) - qRed(expected)) < 12 && std::abs(qGreen(pixel) - qGreen(expected)) < 12 &&
         std::abs(qBlue(pixel) - qBlue(expected)) < 12;
}

// The caption's colour: dark red and green with clear blue. Silver has too much red and the
// gradient's green start too little blue to pass.
bool IsNavy(QRgb pixel) { return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) > 90; }

bool HasText(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (IsNavy(image.pixel(x, y))) return true;
  return false;
}

TEST(ProgressPainterTest, CaptionRightAlignsThePercentage) {
  // One space, then the number padded to three places: 45 becomes " 45%" and 7 becomes "  7%".
  EXPECT_EQ(ProgressCaption("正在上传软件", 45), "正在上传软件  45%");
  EXPECT_EQ(ProgressCaption("正在上传软件", 100), "正在上传软件 100%");
  EXPECT_EQ(ProgressCaption("", 7), "   7%");
}

TEST(ProgressPainterTest, SilverAtZeroGradientAtHundred) {
  QImage empty = Painted(0, "");
  for (int x : {0, 25, 49}) EXPECT_EQ(empty.pixel(x, 10), qRgb(192, 192, 192)) << x;
  EXPECT_FALSE(HasText(empty));

  QImage full = Painted(100, "");
  EXPECT_TRUE(Near(full.pixel(0, 0), qRgb(0, 128, 0)));
  EXPECT_GT(qRed(full.pixel(49, 0)), 240);
  EXPECT_GT(qBlue(full.pixel(49, 0)), 240);
  EXPECT_TRUE(HasText(full)) << "100% with an empty text still shows the number";

  QImage half = Painted(50, "x");
  // Half of 50 pixels is 25, so x = 0 is filled and x = 49 stays silver. Row 0 is sampled to keep
  // clear of the caption.
  EXPECT_TRUE(Near(half.pixel(0, 0), qRgb(0, 128, 0)));
  EXPECT_EQ(half.pixel(49, 0), qRgb(192, 192, 192));
  QImage beyond = Painted(250, "");
  EXPECT_EQ(beyond.pixel(49, 0), full.pixel(49, 0)) << "above 100 paints as 100";
}

}  // namespace
}  // namespace lanqi
