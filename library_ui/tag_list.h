// Check lists of tags: items compared without regard to letter case, as tags are.
#pragma once

#include <string>
#include <vector>

class QListWidget;

namespace lanqi {

void AddCheckItem(QListWidget& list, const std::string& text, bool checked);
// Index of the item equal to text without regard to letter case; -1 when there is none.
int IndexOfTextIgnoringCase(const QListWidget& list, const std::string& text);
bool ContainsTextIgnoringCase(const std::vector<std::string>& texts, const std::string& text);
std::vector<std::string> ItemTexts(const QListWidget& list);
// Gives every item of a flowing list whole columns of columnWidth pixels, as many as its text
// needs to show in full (at most the list's width); a text wider than one column gets a tooltip.
void FitTagColumns(QListWidget& list, int columnWidth);

}  // namespace lanqi
