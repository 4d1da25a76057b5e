// When the backup server drops old backups, it writes every backup it keeps anew on top of the
// kept one before it: the same files, times and message, another parent. A desktop's repository
// that holds only its newest backup follows without fetching the files again: both sides take the
// backup's commit without its parents, which is the same commit before and after any rewrite,
// and the server keeps it under a ref named by each old id of a kept backup.
#pragma once

#include <string>
#include <vector>

namespace lanqi {

// refs/lanqi/rewritten/<old id>: the kept backup that had this id, without its parents.
inline constexpr const char* RewrittenPrefix = "refs/lanqi/rewritten/";

// A commit's text (as git cat-file commit prints it) with its parent lines replaced by parents
// (none: a commit without parents); the rest byte for byte.
std::string WithParents(const std::string& commitText, const std::vector<std::string>& parents);

}  // namespace lanqi
