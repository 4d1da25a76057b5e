// What the work folder's repository knows of the backup branch, and how a read of it is taken.
#pragma once

#include <string>

#include "backup/protocol/backup_refs.h"

namespace lanqi {

// Where the work folder's repository notes the server's branch as of its last push or pull.
inline constexpr const char* BackupTrackingRef = "refs/remotes/origin/master";

// Where the store keeps the server's backup branch for reading (and where an earlier version kept
// it in the work folder's repository, whose housekeeping drops it).
inline constexpr const char* ServerBackupsRef = "refs/lanqi/server-backups";

// What a read of the backup branch found.
struct TBranchHead {
  bool Read = false;   // the repository could be read
  std::string Id;      // the full id of the branch's last commit; empty: no commits yet
  std::string Output;  // what the command printed: the reason when it could not be read
};

TBranchHead ParseBranchHead(bool ran, const std::string& output);

// A commit id as the log shows it.
std::string ShortCommitId(const std::string& id);

}  // namespace lanqi
