// A desktop's next run after the server dropped old backups: the server's branch no longer holds
// the backup this repository last pushed, but the same backup written anew. The branch moves onto
// the server's, the backups not pushed yet on top of it with the same files, so that the push is
// an ordinary one and nothing the server dropped goes back to it.
#pragma once

#include "backup/git/work_repo.h"

namespace lanqi {

// True when git's output of a push says the server's branch has moved where this repository's
// does not follow (rewritten by the server, or pushed from another computer); not for another
// ref of the same push.
bool IsRejectedAsBehind(const std::string& pushOutput);

// Follows the server's rewritten branch, fetching its newest commit alone (the files are this
// repository's already). Failed, changing nothing, when the server did not rewrite the backup
// this repository last pushed: that is another computer's push, which only a check may replace.
TGitResult FollowRewrittenServer(const TWorkRepo& repo);

}  // namespace lanqi
