#include "backup/git/git_refs.h"

namespace lanqi {

std::string ReadBranchCommand(const std::string& git) {
  // rev-parse --verify -q is silent with exit code 1 for a missing branch; the first call tells
  // a readable repository from a broken one.
  return git + " rev-parse --git-dir >/dev/null && { " + git + " rev-parse -q --verify '" + BackupBranchRef +
         "^{commit}' || echo; }";
}

TBranchHead ParseBranchHead(bool ran, const std::string& output) {
  TBranchHead head{false, "", output};
  if (!ran) return head;
  if (output == "\n") {
    head.Read = true;
  } else if (output.size() > 1 && output.back() == '\n' && IsObjectId(output.substr(0, output.size() - 1))) {
    head.Read = true;
    head.Id = output.substr(0, output.size() - 1);
  }
  return head;
}

bool IsObjectId(const std::string& text) {
  return (text.size() == 40 || text.size() == 64) && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string ShortCommitId(const std::string& id) { return id.substr(0, 7); }

}  // namespace lanqi
