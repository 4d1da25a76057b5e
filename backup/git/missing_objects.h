// This computer's store of a user's backups is a partial copy of the server: it holds the commits
// and trees of every backup, and of the files' bytes only what it needed so far. What a listing
// or a restore needs comes in one fetch beforehand, never one connection a file (git would fetch
// each missing object alone when it meets it).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "backup/git/work_repo.h"

namespace lanqi {

// What a partial copy fetches with: the commits and trees, no file bytes.
inline constexpr const char* PartialCopyFilter = "blob:none";

struct TMissingFetch {
  TGitResult Step;
  std::set<std::string> Missing;  // the ids it still lacks when the fetch failed
};

// Fetches from origin those of ids that the repository lacks, in one fetch; nothing to do for a
// repository that is no partial copy (it has every object it will ever have). After a failed
// fetch nothing may read a missing one: git would try the server again for each.
TMissingFetch FetchMissingObjects(const TWorkRepo& repo, const std::vector<std::string>& ids);

}  // namespace lanqi
