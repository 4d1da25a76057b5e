// A work folder's local repository made again from the server when it is damaged or gone (a
// power cut empties the objects of the last run, a disk flips a byte, someone deletes .git):
// the damaged one is moved aside whole below the data folder, a new one takes the plan's branch
// and run record from the server and the server's newest backup as what is staged, and the
// folder's files stay as they are. The next stage and commit back up the folder as it is: what
// was committed but never pushed is lost only where the folder no longer holds it.
#pragma once

#include <string>

#include "backup/git/work_repo.h"
#include "backup/plans/bkup_plan.h"
#include "backup/server/bkup_server.h"

namespace lanqi {

// Whether a failed push's text (git's words in it) may come of a damaged repository: a missing,
// empty or corrupt object, a bad index, HEAD or ref. The cheap look before git's own check,
// which a push that met the network or the server needs not.
bool LooksLikeDamage(const std::string& failure);
// The first line of git's output that tells of a problem (else its first line), for the log.
std::string FirstProblemLine(const std::string& output);

// git's findings when its own check of the repository finds it damaged; empty when it is whole.
std::string LocalRepositoryDamage(const TWorkRepo& repo);

struct TRepairOutcome {
  bool Repaired = false;
  std::string Aside;    // where the damaged repository went (empty when there was none)
  std::string Problem;  // why the repository could not be made again
};

TRepairOutcome RebuildFromServer(const TBkupPlan& plan, const TBkupServer& server);

}  // namespace lanqi
