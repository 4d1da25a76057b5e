// The catalogue list: the visible entries that a filter lets through, in the order shown.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "library/db_connection.h"
#include "library/db_query.h"

namespace lanqi {

struct TCatalogueFilter {
  // Which tags let an entry through: any entry, only entries without tags, or entries carrying
  // any of Tags (none of them: no entry).
  enum class TTagRule { AnyEntry, WithoutTags, AnyOfTags };

  std::string Platform;  // empty: every platform
  TTagRule TagRule = TTagRule::AnyEntry;
  std::vector<std::string> Tags;
};

// Opens the catalogue rows (the columns of vwSoftwares) that filter lets through, by name, then
// newest version, then platform, and hands the open query to read.
void ReadCatalogue(TDBConnection& connection, const TCatalogueFilter& filter,
                   const std::function<void(TDBQuery& rows)>& read);

}  // namespace lanqi
