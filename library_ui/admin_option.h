// The command-line option that puts the software manager into administrator mode.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

// True when an argument is -admin or --admin, in any letter case; in the "--" form anything
// after an "=" is ignored (--admin=yes).
bool HasAdminOption(const std::vector<std::string>& arguments);

}  // namespace lanqi
