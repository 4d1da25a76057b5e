// A repository the restricted shell created or met: nothing in it may ever become unreachable.
#pragma once

#include <string>

namespace lanqi {

// The name under which git runs the shell as the repositories' pre-receive hook.
inline constexpr const char* PreReceiveHookName = "pre-receive";

// Sets the settings and the hook that keep repo append-only (again, when something changed
// them); false with the reason in error.
bool GuardRepo(const std::string& repo, std::string& error);

}  // namespace lanqi
