// Colours of the maintainer's panels and labels, set through the palette so that styles keep them.
#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace lanqi {

// Fills the widget's background (or another role of its palette) with a colour.
void SetBackground(QWidget& widget, const QColor& colour, QPalette::ColorRole role = QPalette::Window);
// The pale yellow of tool tips, for labels and lists that show facts rather than ask for input.
void SetTipBackground(QWidget& widget, QPalette::ColorRole role = QPalette::Window);

}  // namespace lanqi
