#include "backup/protocol/backup_refs.h"

namespace lanqi {

std::string ReadBranchCommand(const std::string& git) {
  // rev-parse --verify -q is silent with exit code 1 for a missing branch; the first call tells
  // a readable repository from a broken one.
  return git + " rev-parse --git-dir >/dev/null && { " + git + " rev-parse -q --verify '" + BackupBranchRef +
         "^{commit}' || echo; }";
}

bool IsObjectId(const std::string& text) {
  return (text.size() == 40 || text.size() == 64) && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace lanqi
