// The trace of a successful backup run on the server: the overview ages a user by it, so a
// user whose files did not change is not taken for one whose backups stopped.
#pragma once

#include <string>

#include "backup/git/work_repo.h"

namespace lanqi {

// Adds a commit to the repository's runs ref and pushes that ref to origin. When the server's
// ref moved meanwhile (the same user's folder on another computer), the trace goes on top of
// it. False, with the reason in output, when the server did not take it.
bool PushRunTrace(const TWorkRepo& repo, const std::string& message, std::string& output);

}  // namespace lanqi
