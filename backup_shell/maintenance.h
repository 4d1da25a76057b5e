// The administrator's housekeeping of the backup server (--maintain), a job the administrator
// schedules, never a desktop's command: for each user, the backups outside the retention policy
// (when one is given, --keep) are dropped, the kept ones written anew on top of each other, and
// the repository is packed anew with deltas between the versions of a file, its space given
// back. It prints what it dropped and the space it gave back.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "backup_shell/shell_options.h"

namespace lanqi {

// The settings that bound the memory of packing, under 512 MiB together: a thread for each core
// up to four, their delta windows 256 MiB together, their delta cache, the pack windows they map.
std::vector<std::string> PackMemorySettings(unsigned cores);

int MaintainServer(const TShellOptions& options, std::ostream& out, std::ostream& messages);

}  // namespace lanqi
