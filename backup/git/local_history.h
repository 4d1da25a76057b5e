// After a backup reached the server, the work folder's repository keeps only what it still needs:
// the newest backup on the server whole (the folder's view, staging and plain git status go on
// as before) and every backup not pushed yet. Older backups are the server's, and a restore
// fetches what it needs of them; their objects go here. The tool keeps its objects loose (a
// backup's files, its chunks once pushed, a rebuild's fetch), so that dropping one deletes a
// file. A pack (an earlier version's, a technician's git) goes when the backups no longer need
// any of it and is written anew without what they do not need once that is a tenth of it, at
// most MaxRewrittenPackBytes of kept objects at a time.
#pragma once

#include <cstdint>

#include "backup/git/work_repo.h"

namespace lanqi {

// The most one step of the housekeeping writes, and so the most disk it needs above the
// repository's size (a pack bigger than this whose kept part is bigger still is written anew
// alone, once).
inline constexpr std::uint64_t MaxRewrittenPackBytes = 16ULL << 20;

// The room given back and what was done; a failure says why (the backups are safe: the next
// successful run tries again).
struct TLocalHousekeeping {
  TGitResult Step;
  std::uint64_t FreedBytes = 0;
};

// Keeps what the repository needs, as above. Nothing to do when the branch has no pushed backup
// as its ancestor (never pushed, or moved away from the server's).
TLocalHousekeeping DropPushedHistory(const TWorkRepo& repo);

}  // namespace lanqi
