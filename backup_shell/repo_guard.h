// A repository the restricted shell created or met: nothing in it may ever become unreachable.
#pragma once

#include <string>

namespace lanqi {

// The name under which git runs the shell as the pushes' pre-receive hook.
inline constexpr const char* PreReceiveHookName = "pre-receive";

// Sets the settings that keep repo append-only (again, when something changed them); false
// with the reason in error.
bool GuardRepo(const std::string& repo, std::string& error);

// The hooks folder of every push through the shell, in base and the shell's own: its
// pre-receive hook is this program. Empty text with the reason in error when it cannot be set.
std::string GuardHooksFolder(const std::string& base, std::string& error);

}  // namespace lanqi
