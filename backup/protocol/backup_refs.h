// The refs of a backup repository, the same on the desktop and on the server, and how its
// branch is read in a form that no git setting, language or default branch name changes.
#pragma once

#include <string>

namespace lanqi {

// Every backup commits to and pushes this branch, whatever git's default branch name is.
inline constexpr const char* BackupBranch = "master";
inline constexpr const char* BackupBranchRef = "refs/heads/master";

// Every successful run leaves its trace here, in the work folder's repository and on the server:
// a commit of the empty tree on top of the one before, so that a run with nothing to commit is
// seen on the server too, and the ref only ever moves forward.
inline constexpr const char* BackupRunsRef = "refs/lanqi/runs";

// Where a guarded server keeps a branch head that a forced push replaced.
inline constexpr const char* KeptHeadsPrefix = "refs/lanqi/kept/";

// A shell command printing the backup branch's commit id, or an empty line when the branch has
// no commits yet; git is the command that reaches the repository ("git" or "git --git-dir=…").
std::string ReadBranchCommand(const std::string& git);

// A full object id of git (SHA-1 or SHA-256: a commit's, a blob's), and nothing else.
bool IsObjectId(const std::string& text);

}  // namespace lanqi
