// The overview of every repository in the server's folder, in the listing's form, made by the
// restricted shell itself.
#pragma once

#include <ostream>
#include <string>

namespace lanqi {

// Writes the listing of base's repositories to out; the exit code (3: base cannot be read).
int ListUsers(const std::string& base, std::ostream& out, std::ostream& messages);

}  // namespace lanqi
