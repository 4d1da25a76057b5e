// What a publication stored: the entry, whether the catalogue shows it, whether it carries the
// publisher's signature. The program's own builds are stored hidden, so a technician who does
// not find them in the list must be told where they went.
#pragma once

#include <string>

namespace lanqi {

struct TPublishedEntry {
  std::string Name, Platform, Version;
  bool Visible = false;
  bool Signed = false;
};

// One sentence for a person: the entry, then whether the list shows it and whether desktops
// will run it.
std::string PublishedEntryText(const TPublishedEntry& entry);

}  // namespace lanqi
