// Every window event runs its body through RunGuarded, so no exception crosses the event loop.
#pragma once

#include <functional>

#include "core/user_port.h"

namespace lanqi {

// Runs body; an error goes to the top-level report, a silent abort is swallowed, and cleanup
// (when given) runs in every case, after the body and before the report.
void RunGuarded(TUserPort& port, const std::function<void()>& body,
                const std::function<void()>& cleanup = {});

}  // namespace lanqi
