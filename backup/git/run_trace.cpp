#include "backup/git/run_trace.h"

#include "backup/git/git_refs.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// A new commit of the empty tree on top of the runs ref, which then names it.
TGitResult AddTraceCommit(const TWorkRepo& repo, const std::string& message, TRunTrace& trace) {
  const TGitResult tree = repo.Run("git mktree </dev/null");
  if (!tree) return tree;
  const TGitResult parent = repo.Run(std::string("git rev-parse -q --verify ") + BackupRunsRef + "^{commit}");
  const std::string parentId = parent ? TrimBlanksAndControls(parent.Output) : "";
  const std::string parentOption = parent ? " -p " + parentId : "";
  const TGitResult commit =
      repo.Run("git commit-tree " + TrimBlanksAndControls(tree.Output) + parentOption + " -m " + ShellQuote(message));
  if (!commit) return commit;
  const std::string commitId = TrimBlanksAndControls(commit.Output);
  // The old value guards against another run of this folder at the same moment.
  TGitResult updated = repo.Run(std::string("git update-ref ") + BackupRunsRef + " " + commitId + " " + ShellQuote(parentId));
  if (updated) trace = {true, parentId, commitId};
  return updated;
}

TGitResult PushRuns(const TWorkRepo& repo) { return repo.Run("git push -q origin " + RunTraceRefspec()); }

}  // namespace

TRunTrace AddRunTrace(const TWorkRepo& repo, const std::string& message) {
  TRunTrace trace;
  // Without a trace the backup goes alone and its trace after it: the reason is the later step's.
  if (!AddTraceCommit(repo, message, trace)) trace = {};
  return trace;
}

std::string RunTraceRefspec() { return std::string(BackupRunsRef) + ":" + BackupRunsRef; }

TGitResult WithdrawRunTrace(const TWorkRepo& repo, const TRunTrace& trace) {
  if (!trace.Added) return TGitResult::Done("");
  const std::string ref = BackupRunsRef;
  // Guarded by the trace's own commit: a newer trace of another run stays.
  return repo.Run(trace.Before.empty() ? "git update-ref -d " + ref + " " + trace.Commit
                                       : "git update-ref " + ref + " " + trace.Before + " " + trace.Commit);
}

TGitResult PushRunTrace(const TWorkRepo& repo, const std::string& message) {
  TRunTrace trace;
  if (TGitResult added = AddTraceCommit(repo, message, trace); !added) return added;
  TGitResult pushed = PushRuns(repo);
  if (pushed) return pushed;
  // Refused as not moving forward: the server's runs go under this one.
  if (TGitResult fetched = repo.Run("git fetch -q origin +" + RunTraceRefspec()); !fetched) return fetched;
  if (TGitResult added = AddTraceCommit(repo, message, trace); !added) return added;
  return PushRuns(repo);
}

}  // namespace lanqi
