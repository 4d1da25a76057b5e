// The branch the backups use and how its last commit is read, on either side, in a form that
// no git setting, language or default branch name changes.
#pragma once

#include <string>

namespace lanqi {

// Every backup commits to and pushes this branch, whatever git's default branch name is.
inline constexpr const char* BackupBranch = "master";
inline constexpr const char* BackupBranchRef = "refs/heads/master";
// Where the work folder's repository notes the server's branch as of its last push or pull.
inline constexpr const char* BackupTrackingRef = "refs/remotes/origin/master";

// Every successful run leaves its trace here, in the work folder's repository and on the server:
// a commit of the empty tree on top of the one before, so that a run with nothing to commit is
// seen on the server too, and the ref only ever moves forward.
inline constexpr const char* BackupRunsRef = "refs/lanqi/runs";

// What a read of the backup branch found.
struct TBranchHead {
  bool Read = false;   // the repository could be read
  std::string Id;      // the full id of the branch's last commit; empty: no commits yet
  std::string Output;  // what the command printed: the reason when it could not be read
};

// A shell command printing the backup branch's commit id, or an empty line when the branch has
// no commits yet; git is the command that reaches the repository ("git" or "git --git-dir=…").
std::string ReadBranchCommand(const std::string& git);
TBranchHead ParseBranchHead(bool ran, const std::string& output);

// A full object id of git (SHA-1 or SHA-256: a commit's, a blob's), and nothing else.
bool IsObjectId(const std::string& text);
// A commit id as the log shows it.
std::string ShortCommitId(const std::string& id);

}  // namespace lanqi
