// The desktop's commands carried out on the backup server, each step by git's argument list.
#pragma once

#include <ostream>

#include "backup/protocol/server_commands.h"
#include "backup_shell/shell_options.h"

namespace lanqi {

// How the shell's own messages begin, so that the desktop's log tells them from git's.
inline constexpr const char* ShellMessagePrefix = "lanqi-backup-shell: ";

// Carries out command; the exit code. A push or a fetch replaces this process with git and
// returns only when it could not start.
int RunServerSteps(const TMatchedCommand& command, const TShellOptions& options, std::ostream& out,
                   std::ostream& messages);

}  // namespace lanqi
