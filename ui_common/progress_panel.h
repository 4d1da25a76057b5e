// The status bar's owner-drawn progress panel of a workbench window: it keeps the percentage
// and the text and paints them (DrawProgress).
#pragma once

#include <QString>
#include <QWidget>

namespace lanqi {

class TProgressPanel : public QWidget {
 public:
  explicit TProgressPanel(QWidget* parent);

  int Percent() const { return FPercent; }
  const QString& Text() const { return FText; }
  // The percentage clamped to 0..100; the panel is painted at once.
  void SetProgress(const QString& text, int percent);
  // No text, 0 %; painted at the next paint.
  void ResetProgress();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int FPercent = 0;
  QString FText;
};

}  // namespace lanqi
