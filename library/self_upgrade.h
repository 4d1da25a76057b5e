// What an upgrade of this program hands to its upgrade tool: the tool and the newest admin
// edition, both in this user's own folder and both checked against the release key, so that
// nobody can swap either between the check and the start.
#pragma once

#include <string>

#include "core/user_port.h"
#include "library/dm.h"

namespace lanqi {

struct TUpgradeFiles {
  std::string Tool;        // empty: the upgrade cannot go on (the user was told why)
  std::string Downloaded;  // empty: the same
};

// A tool left in the temporary folder is used when it carries the publisher's signature, and is
// then run from a copy in this user's folder; without one the upgrade stops and says so. Without
// a tool there, the library's is fetched.
TUpgradeFiles PrepareUpgrade(TfmDM& dm, TUserPort& port);

}  // namespace lanqi
