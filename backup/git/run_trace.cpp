#include "backup/git/run_trace.h"

#include "backup/git/git_refs.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// A new commit of the empty tree on top of the runs ref, which then names it.
bool AddTraceCommit(const TWorkRepo& repo, const std::string& message, TRunTrace& trace, std::string& output) {
  std::string tree, parent, commit;
  if (!repo.Run("git mktree </dev/null", tree)) return output = tree, false;
  const bool hasParent = repo.Run(std::string("git rev-parse -q --verify ") + BackupRunsRef + "^{commit}", parent);
  tree = TrimBlanksAndControls(tree);
  parent = hasParent ? TrimBlanksAndControls(parent) : "";
  const std::string parentOption = hasParent ? " -p " + parent : "";
  if (!repo.Run("git commit-tree " + tree + parentOption + " -m " + ShellQuote(message), commit))
    return output = commit, false;
  commit = TrimBlanksAndControls(commit);
  // The old value guards against another run of this folder at the same moment.
  if (!repo.Run(std::string("git update-ref ") + BackupRunsRef + " " + commit + " " + ShellQuote(parent), output))
    return false;
  trace = {true, parent, commit};
  return true;
}

bool PushRuns(const TWorkRepo& repo, std::string& output) {
  return repo.Run("git push -q origin " + RunTraceRefspec(), output);
}

}  // namespace

TRunTrace AddRunTrace(const TWorkRepo& repo, const std::string& message) {
  TRunTrace trace;
  std::string output;
  AddTraceCommit(repo, message, trace, output);
  return trace;
}

std::string RunTraceRefspec() { return std::string(BackupRunsRef) + ":" + BackupRunsRef; }

void WithdrawRunTrace(const TWorkRepo& repo, const TRunTrace& trace) {
  if (!trace.Added) return;
  const std::string ref = BackupRunsRef;
  std::string output;
  // Guarded by the trace's own commit: a newer trace of another run stays.
  repo.Run(trace.Before.empty() ? "git update-ref -d " + ref + " " + trace.Commit
                                : "git update-ref " + ref + " " + trace.Before + " " + trace.Commit,
           output);
}

bool PushRunTrace(const TWorkRepo& repo, const std::string& message, std::string& output) {
  TRunTrace trace;
  if (!AddTraceCommit(repo, message, trace, output)) return false;
  if (PushRuns(repo, output)) return true;
  // Refused as not moving forward: the server's runs go under this one.
  std::string fetched;
  if (!repo.Run("git fetch -q origin +" + RunTraceRefspec(), fetched)) return false;
  return AddTraceCommit(repo, message, trace, output) && PushRuns(repo, output);
}

}  // namespace lanqi
