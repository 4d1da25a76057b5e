// The values a plan may hold: a user name that names one repository on the server and nothing
// else, and a work folder that names one local folder; both fit their fields in plan.data.
// Every path built from them passes here first, whichever window or program asks.
#pragma once

#include <string>

#include "backup/plans/bkup_plan.h"
#include "backup/store/dm_localdb.h"

namespace lanqi {

// Why the value cannot be used, or empty text when it can.
std::string UserNameError(const std::string& name, int fieldSize = UserNameFieldSize);
std::string BkupPathError(const std::string& folder, int fieldSize = BkupPathFieldSize);
// BkupPathError's reasons, then the folders that must not take a backup's repository, links
// resolved: a drive's or file system's root, the user's home folder itself (its keys and settings
// are no work), the system's folders and what lies in them, and a folder holding the tool's own.
std::string PlanFolderError(const std::string& folder);
std::string PlanValuesError(const TBkupPlan& plan);

// Raises EAppError with the reason when the user name cannot be used.
void EnsureUserName(const std::string& name);

}  // namespace lanqi
