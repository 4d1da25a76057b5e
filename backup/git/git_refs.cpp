/*
 * Accepts a printed branch head only in two exact shapes, a lone newline (no commits) or an object
 * id with its newline; anything else leaves Read false.
 */
#include "backup/git/git_refs.h"

namespace lanqi {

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

std::string ShortCommitId(const std::string& id) { return id.substr(0, 7); }

}  // namespace lanqi
