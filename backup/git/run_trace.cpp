#include "backup/git/run_trace.h"

#include "backup/git/git_refs.h"
#include "backup/git/shell_quote.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// A new commit of the empty tree on top of the runs ref, which then names it.
bool AddTraceCommit(const TWorkRepo& repo, const std::string& message, std::string& output) {
  std::string tree, parent, commit;
  if (!repo.Run("git mktree </dev/null", tree)) return output = tree, false;
  const bool hasParent = repo.Run(std::string("git rev-parse -q --verify ") + BackupRunsRef + "^{commit}", parent);
  tree = TrimBlanksAndControls(tree);
  parent = hasParent ? TrimBlanksAndControls(parent) : "";
  const std::string parentOption = hasParent ? " -p " + parent : "";
  if (!repo.Run("git commit-tree " + tree + parentOption + " -m " + ShellQuote(message), commit))
    return output = commit, false;
  // The old value guards against another run of this folder at the same moment.
  return repo.Run(std::string("git update-ref ") + BackupRunsRef + " " + TrimBlanksAndControls(commit) + " " +
                      ShellQuote(parent),
                  output);
}

bool PushRuns(const TWorkRepo& repo, std::string& output) {
  return repo.Run(std::string("git push -q origin ") + BackupRunsRef + ":" + BackupRunsRef, output);
}

}  // namespace

bool PushRunTrace(const TWorkRepo& repo, const std::string& message, std::string& output) {
  if (!AddTraceCommit(repo, message, output)) return false;
  if (PushRuns(repo, output)) return true;
  // Refused as not moving forward: the server's runs go under this one.
  std::string fetched;
  if (!repo.Run(std::string("git fetch -q origin +") + BackupRunsRef + ":" + BackupRunsRef, fetched)) return false;
  return AddTraceCommit(repo, message, output) && PushRuns(repo, output);
}

}  // namespace lanqi
