// The trace of a successful backup run on the server: the overview ages a user by it, so a
// user whose files did not change is not taken for one whose backups stopped.
#pragma once

#include <string>

#include "backup/git/work_repo.h"

namespace lanqi {

// A trace added to the repository's runs ref ahead of the push that takes it to the server
// with the backup, so that a run costs one connection.
struct TRunTrace {
  bool Added = false;
  std::string Before;  // the runs ref before, empty when there was none
  std::string Commit;
};

TRunTrace AddRunTrace(const TWorkRepo& repo, const std::string& message);

// The refspec that pushes the runs ref.
std::string RunTraceRefspec();

// Takes back a trace whose push failed: no trace may claim a run that did not succeed.
TGitResult WithdrawRunTrace(const TWorkRepo& repo, const TRunTrace& trace);

// Adds a commit to the repository's runs ref and pushes that ref to origin. When the server's
// ref moved meanwhile (the same user's folder on another computer), the trace goes on top of
// it. Failed, with the reason, when the server did not take it.
TGitResult PushRunTrace(const TWorkRepo& repo, const std::string& message);

}  // namespace lanqi
