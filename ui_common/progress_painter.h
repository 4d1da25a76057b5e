// The owner-drawn progress panel of a status bar: a green-to-white bar over silver, with the
// text and percentage centred on it.
#pragma once

#include <QRect>
#include <QString>

class QPainter;

namespace lanqi {

// The text followed by the percentage right-aligned in four places and "%".
QString ProgressCaption(const QString& text, int percent);

// Paints the panel; percent is clamped to 0..100. Nothing is written when the text is empty
// and the percentage 0.
void DrawProgress(QPainter& painter, const QRect& rect, int percent, const QString& text);

}  // namespace lanqi
