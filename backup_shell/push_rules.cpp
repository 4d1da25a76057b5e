#include "backup_shell/push_rules.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "backup/protocol/backup_refs.h"
#include "backup_shell/git_child.h"
#include "platform/program_pipe.h"

namespace lanqi {

namespace {

struct TRefUpdate {
  std::string Old, New, Ref;
};

bool IsZeroId(const std::string& id) { return id.find_first_not_of('0') == std::string::npos; }

bool MovesForward(const TRefUpdate& update) {
  std::string output;
  return IsZeroId(update.Old) || RunGit({"merge-base", "--is-ancestor", update.Old, update.New}, output);
}

bool IsKept(const std::string& id) {
  std::string output;
  return RunGit({"for-each-ref", "--count=1", "--contains", id, "refs/tags/", KeptHeadsPrefix}, output) &&
         !output.empty();
}

// The old head gets a ref of its own. The objects of the push wait in a quarantine that
// forbids ref updates; the old head is no part of it, so its ref may be written outside.
bool Keep(const std::string& id, std::string& output) {
  if (IsKept(id)) return true;
  unsetenv("GIT_QUARANTINE_PATH");
  return RunGit({"update-ref", KeptHeadsPrefix + id, id, ""}, output);
}

// Why the update is refused, or empty text.
std::string Refusal(const TRefUpdate& update, std::vector<std::string>& toKeep) {
  const bool deletes = IsZeroId(update.New);
  if (update.Ref == BackupBranchRef) {
    if (deletes) return "不能删除备份分支";
    if (!MovesForward(update)) toKeep.push_back(update.Old);
    return "";
  }
  if (update.Ref == BackupRunsRef) return deletes || !MovesForward(update) ? "备份运行记录只能向前移动，不能删除或改写" : "";
  if (update.Ref.starts_with("refs/tags/")) return IsZeroId(update.Old) && !deletes ? "" : "不能修改或删除已有的标签";
  return "这个备份服务器只接受备份分支和备份运行记录";
}

// The repository's own pre-receive hook, given the same lines; true when there is none or it
// lets the push go on.
bool RepositoryHookAgrees(const std::string& updates, std::ostream& messages) {
  const char* gitDir = std::getenv("GIT_DIR");
  const std::string hook = std::string(gitDir ? gitDir : ".") + "/hooks/pre-receive";
  if (access(hook.c_str(), X_OK) != 0) return true;
  // A hook that is this program again would only call itself.
  std::error_code ec;
  if (std::filesystem::equivalent(hook, "/proc/self/exe", ec)) return true;
  TProgramPipe pipe(hook, {}, "");
  pipe.Write(updates);
  std::string output;
  for (std::string line; pipe.ReadLine(line);) output += line + "\n";
  const TProcessResult result = pipe.Finish();
  messages << output << pipe.ErrorOutput();
  return result.Succeeded();
}

}  // namespace

int CheckPushedRefs(std::istream& updates, std::ostream& messages) {
  std::vector<std::string> toKeep;
  std::string lines;
  bool refused = false;
  for (std::string line; std::getline(updates, line);) {
    lines += line + "\n";
    TRefUpdate update;
    const bool read = static_cast<bool>(std::istringstream(line) >> update.Old >> update.New >> update.Ref);
    if (const std::string why = read ? Refusal(update, toKeep) : "看不懂的推送内容"; !why.empty()) {
      messages << "备份服务器拒绝了对\"" << update.Ref << "\"的推送：" << why << "\n";
      refused = true;
    }
  }
  if (refused || !RepositoryHookAgrees(lines, messages)) return 1;
  for (const std::string& id : toKeep) {
    if (std::string output; !Keep(id, output)) {
      messages << "备份服务器没能保留被替换的备份" << id << "，拒绝了这次推送：" << output << "\n";
      return 1;
    }
    messages << "备份服务器保留了被替换的备份" << id << "\n";
  }
  return 0;
}

}  // namespace lanqi
