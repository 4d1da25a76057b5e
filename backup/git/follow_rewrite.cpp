#include "backup/git/follow_rewrite.h"

#include <sstream>

#include "backup/git/git_refs.h"
#include "backup/protocol/rewritten_history.h"
#include "backup/protocol/shell_quote.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// Where the fetch puts what the server says, apart from the refs of the backups.
constexpr const char* ServerHeadRef = "refs/lanqi/follow/server";
constexpr const char* RecordRef = "refs/lanqi/follow/record";
// The pushed backup without its parents: the server has it, so the fetch sends no file again.
constexpr const char* OwnRecordRef = "refs/lanqi/follow/own";

// The id a step printed last (a login profile's greeting may come before it).
std::string Trimmed(const TGitResult& result) { return TrimBlanksAndControls(LastLine(result.Output)); }

// The id of the commit text written into the repository.
TGitResult WriteCommit(const TWorkRepo& repo, const std::string& text) {
  return repo.RunWithInput("git hash-object -w -t commit --stdin", text);
}

// The commit's text byte for byte: what git prints after the mark.
TGitResult CommitText(const TWorkRepo& repo, const std::string& id) {
  TGitResult text = repo.Run("printf '\\001' && git cat-file commit " + id);
  const auto mark = text.Output.find('\x01');
  if (text && mark == std::string::npos) return TGitResult::Failure("Git没有给出备份" + id + "的内容");
  if (text) text.Output.erase(0, mark + 1);
  return text;
}

}  // namespace

bool IsRejectedAsBehind(const std::string& pushOutput) {
  // The branch's own line: in an atomic push another ref may be the one refused.
  const std::string branch = std::string(BackupBranch) + " -> " + BackupBranch + " (";
  std::istringstream lines(pushOutput);
  for (std::string line; std::getline(lines, line);)
    if (line.find("[rejected]") != std::string::npos && line.find(branch) != std::string::npos &&
        (line.find("fetch first") != std::string::npos || line.find("non-fast-forward") != std::string::npos))
      return true;
  return false;
}

TGitResult FollowRewrittenServer(const TWorkRepo& repo) {
  const TGitResult pushed = repo.Run(std::string("git rev-parse -q --verify ") + BackupTrackingRef + "^{commit}");
  const TGitResult branch = repo.Run(std::string("git rev-parse -q --verify ") + BackupBranchRef + "^{commit}");
  if (!pushed || !branch) return TGitResult::Failure("本地备份库不知道上次推送到服务器的备份");
  const std::string last = Trimmed(pushed), head = Trimmed(branch);
  const TGitResult text = CommitText(repo, last);
  if (!text) return text;
  const TGitResult own = WriteCommit(repo, WithParents(text.Output, {}));
  if (!own) return own;
  const auto clear = [&repo] {
    return repo.Run(std::string("git update-ref -d ") + ServerHeadRef + " 2>/dev/null; git update-ref -d " + RecordRef +
                    " 2>/dev/null; git update-ref -d " + OwnRecordRef + " 2>/dev/null; true");
  };
  TGitResult step = repo.Run(std::string("git update-ref ") + OwnRecordRef + " " + Trimmed(own));
  // Only a backup the server says it wrote anew is followed; the record must be there.
  if (step) step = repo.Run(std::string("git -c fetch.unpackLimit=2147483647 fetch -q --no-tags --depth=1 origin +") +
                            BackupBranchRef + ":" + ServerHeadRef + " +" + RewrittenPrefix + last + ":" + RecordRef);
  if (!step) {
    (void)clear();
    return TGitResult::Failure("服务器上的备份分支已被替换，而不是由服务器整理旧备份时改写：" + LastLine(step.Output));
  }
  // The backups not pushed yet, oldest first, each on the one before with its own files.
  TGitResult base = repo.Run(std::string("git rev-parse ") + ServerHeadRef);
  const TGitResult waiting = repo.Run("git rev-list --reverse --first-parent " + last + ".." + head);
  if (!base || !waiting) {
    (void)clear();
    return base ? waiting : base;
  }
  std::string onto = Trimmed(base);
  const std::string server = onto;
  for (const std::string& line : SplitNonEmpty(waiting.Output, '\n')) {
    const std::string commit = TrimBlanksAndControls(line);
    if (!IsObjectId(commit)) continue;
    const TGitResult waitingText = CommitText(repo, commit);
    const TGitResult written = waitingText ? WriteCommit(repo, WithParents(waitingText.Output, {onto})) : waitingText;
    if (!written) {
      (void)clear();
      return written;
    }
    onto = Trimmed(written);
  }
  // The branch guarded by its old value: a run of the folder meanwhile is never overwritten. (The
  // fetch moved what the last push knows already, as git does for origin's branches.)
  step = repo.Run(std::string("git update-ref ") + BackupBranchRef + " " + onto + " " + head + " && git update-ref " +
                  BackupTrackingRef + " " + server);
  (void)clear();
  return step;
}

}  // namespace lanqi
