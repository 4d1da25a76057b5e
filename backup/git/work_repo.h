// The git repository of one work folder. Every command runs in the folder with git kept from
// looking above it, so a folder inside another repository never reaches that one, and ssh under
// git gives up on a dead link.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup/git/git_refs.h"
#include "backup/git/git_result.h"
#include "platform/processes.h"

namespace lanqi {

// What the repository is in, as far as committing and pushing a backup is concerned.
struct TRepoState {
  bool Read = false;   // the repository could be read
  std::string Output;  // git's message when it could not
  std::string GitDir;
  std::string HeadRef;   // the branch HEAD names ("refs/heads/…"); empty when detached
  std::string FetchUrl;  // origin's addresses; empty when there is no origin
  std::string PushUrl;
  bool OperationUnfinished = false;  // a merge, rebase, cherry-pick or revert under way
  TBranchHead Head;                  // the backup branch
};

// Why no backup may be committed or pushed in this state for the remote expectedUrl, or empty.
std::string BackupBlocker(const TRepoState& state, const std::string& expectedUrl);

// The working folder's changes in the form that no setting or language of the user changes.
inline constexpr const char* PorcelainStatusCommand = "git status --porcelain --untracked-files=normal";

// Commits what is staged. Quiet: the summary git prints would read every changed file again,
// a big file's chunks too, to count lines nobody reads.
std::string CommitCommand(const std::string& message);

// True when git's output of a push or fetch says the server was never reached (no connection,
// no answer), as against a server that answered and refused.
bool IsUnreachableRemote(const std::string& gitOutput);

// True when git's porcelain status lists a change staged for the next commit.
bool HasStagedChanges(const std::string& porcelainStatus);

using TWarnEvent = std::function<void(const std::string&)>;

// Git maps its pack files into memory in windows, up to 8 GiB on 64-bit systems, and the pages it
// reads count as its own: a push or a restore of a big backup would look like gigabytes. These
// keep every git of a backup or a restore small (a few windows at a time, the oldest dropped).
inline constexpr const char* BoundedMemorySettings[] = {"core.packedGitWindowSize=32m", "core.packedGitLimit=128m"};
// The same as options of a git command line ("-c", setting, …).
std::vector<std::string> BoundedMemoryOptions();

class TWorkRepo {
 public:
  explicit TWorkRepo(std::string folder);

  bool FolderExists() const;
  // The folder holds a repository of its own (.git, a folder or a git file).
  bool HasOwnRepository() const;

  TGitResult Run(const std::string& command, const TOutputEvent& onOutput = {}) const;
  // Runs command with input on its standard input: the input waits in a file of the
  // repository's own folder while it runs (git's bash takes no other way in).
  TGitResult RunWithInput(const std::string& command, const std::string& input) const;
  // Runs a step that writes the index or the backup branch. When it fails on a lock that a
  // killed git left behind (the index's, HEAD's or the branch's), the lock is removed (warn says
  // so: told) and the step runs once more; a lock that a running git holds is left alone and the
  // output says so.
  TGitResult RunWriteStep(const std::string& command, const TWarnEvent& warn, const TOutputEvent& onOutput = {}) const;

  TRepoState ReadState() const;
  TBranchHead ReadHead() const;
  // Makes HEAD name the backup branch when the branch does not exist yet (a repository made
  // by a git whose default branch has another name), keeping its commits.
  TGitResult RenameBranchToBackupBranch() const;
  // How many commits of the backup branch the server's branch lacks as far as the last push
  // knows (all of them when it never pushed); none when git cannot tell.
  std::optional<int> UnpushedCommitCount() const;
  // True when commit ancestor is in the history of commit descendant.
  bool IsAncestor(const std::string& ancestor, const std::string& descendant) const;
  // The repository's own folder (normally "<folder>/.git"), or empty text when git cannot tell.
  std::string GitDirPath() const;
  const std::string& Folder() const { return FFolder; }

 private:

  std::string FFolder;
};

}  // namespace lanqi
