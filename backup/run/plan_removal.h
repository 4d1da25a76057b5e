// What deleting a backup plan removes. Every user's plan can be deleted; a test user's (a name
// beginning with "test") also, or only, its work folder and its server repository.
#pragma once

#include <string>

#include "backup/plans/bkup_plan.h"
#include "backup/server/bkup_server.h"
#include "core/user_port.h"

namespace lanqi {

// In the order the choice offers them.
enum class TPlanRemoval { Plan, WorkFolder, ServerRepository, Everything };

// Whether the plan itself goes.
bool RemovesPlan(TPlanRemoval removal);

// Removes the work folder and the server repository as removal says; the plan itself is left to
// the caller (see RemovesPlan). Only the user's own backed-up folder is removed, whatever the
// stored plan holds: another folder stays. True when all that was asked for is gone; else
// port's log says what stayed and why. Raises EAppError, removing nothing on the server, for a
// user name that would name another path there.
bool RemovePlanData(const TBkupServer& server, TUserPort& port, const TBkupPlan& plan, TPlanRemoval removal);

}  // namespace lanqi
