// Whether the backup server can be reached with this computer's settings: the Git set-up says
// it succeeded only once the server answered.
#pragma once

#include <string>

#include "backup/server/bkup_server.h"

namespace lanqi {

// Empty text when the server answered over ssh with the desktops' key, whatever it made of the
// question (a plain server has no restricted shell); else why not, what to check first.
std::string ServerReachProblem(const TBkupServer& server);

}  // namespace lanqi
