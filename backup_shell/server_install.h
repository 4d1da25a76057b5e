// The administrator's installation on the backup server (as root): the desktops' key forced
// through this program, sshd asking it for the users' own keys, the existing repositories kept
// append-only. It says what it did, and stops at the first thing it cannot do.
#pragma once

#include <ostream>

#include "backup_shell/shell_options.h"

namespace lanqi {

// The exit code: 0 when everything is in place.
int InstallServer(const TShellOptions& options, std::ostream& out, std::ostream& messages);

}  // namespace lanqi
