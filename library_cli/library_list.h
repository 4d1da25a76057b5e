// The catalogue for scripts: one entry a line, tab-separated (name, version, platform, size in
// bytes, SHA-256 or "-", tags joined by ","), in the window's order (by name, newest first).
#pragma once

#include <ostream>

#include "library/catalogue.h"
#include "library/db_connection.h"

namespace lanqi {

void ListLibrary(TDBConnection& connection, const TCatalogueFilter& filter, std::ostream& out);

}  // namespace lanqi
