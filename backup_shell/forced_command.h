// The command lines through which sshd starts this program: the forced command of a key in
// authorized_keys, and the command that offers sshd the users' own keys.
#pragma once

#include <string>

#include "backup_shell/shell_options.h"

namespace lanqi {

// This program's path, where it was started from.
std::string OwnProgramPath();

// This program with its folder and the administrator's sizes, as one line for a shell.
std::string ShellInvocation(const TShellOptions& options);

// An authorized_keys line that lets key run nothing but command.
std::string ForcedKeyLine(const std::string& command, const std::string& key);

}  // namespace lanqi
