// Texts between the core's UTF-8 strings and the windows' QStrings.
#pragma once

#include <QString>
#include <string>

#include "core/text_utils.h"

namespace lanqi {

inline QString Text(const std::string& text) { return QString::fromStdString(text); }
// An edit's text as UTF-8, without blanks and control characters at either end.
inline std::string Trimmed(const QString& text) { return TrimBlanksAndControls(text.toStdString()); }

}  // namespace lanqi
