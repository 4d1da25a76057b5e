// What a push may do to a guarded repository: create the backup branch and move it forward,
// move the runs' trace forward, add tags. A push that replaces the branch (the check's repair)
// goes through once the old head is kept under a ref that no push changes or deletes. Anything
// else (deleting, moving back or changing a tag or a kept head, other refs) is refused. A
// pre-receive hook of the repository's own runs after these rules and may refuse more.
#pragma once

#include <istream>
#include <ostream>

namespace lanqi {

// The pre-receive hook: reads git's "old new ref" lines, runs in the repository; the exit code
// (0: the push goes on), with the reasons written to messages.
int CheckPushedRefs(std::istream& updates, std::ostream& messages);

}  // namespace lanqi
