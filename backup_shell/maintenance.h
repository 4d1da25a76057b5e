// The administrator's housekeeping of the backup server (--maintain), a job the administrator
// schedules, never a desktop's command: for each user, the backups outside the retention policy
// (when one is given, --keep) are dropped, the kept ones written anew on top of each other, and
// the repository is packed anew with deltas between the versions of a file, its space given
// back. It prints what it dropped and the space it gave back.
#pragma once

#include <ostream>

#include "backup_shell/shell_options.h"

namespace lanqi {

// The settings that bound the memory of packing: two threads, each with its delta window, their
// delta cache, the pack windows they map (under 512 MiB together).
inline constexpr const char* PackMemorySettings[] = {"pack.threads=2", "pack.windowMemory=128m", "pack.deltaCacheSize=64m",
                                                     "core.packedGitLimit=128m", "core.packedGitWindowSize=32m"};

int MaintainServer(const TShellOptions& options, std::ostream& out, std::ostream& messages);

}  // namespace lanqi
