// Getting the files of one backup back, into the work folder or another folder. The bytes come
// from the repository's objects exactly as stored (no line-end or filter conversion) and the
// repository stays as it is: not its branch, not its index, not the server. A file in the way
// that holds other bytes is never lost: it is first kept beside itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backup/restore/backup_files.h"

namespace lanqi {

struct TRestoreOutcome {
  std::vector<std::string> Written;                            // the files written, full paths
  std::vector<std::pair<std::string, std::string>> KeptAside;  // a file in the way, the name it was kept under
  std::vector<std::pair<std::string, std::string>> Failed;     // a stored path, why it was not restored
  std::vector<std::string> Unreadable;  // the stored paths among Failed whose bytes the repository could not give
  std::size_t Unchanged = 0;                                   // files that held the stored bytes already
  bool Cancelled = false;
  bool Succeeded() const { return Failed.empty() && !Cancelled; }
};

// How far a restore is: called before each file and, within a file, after each piece of its bytes.
struct TRestoreStep {
  std::size_t FilesDone = 0, Files = 0;
  std::uint64_t BytesDone = 0, Bytes = 0;  // of all files
  std::string Path;                        // the file at hand (stored path); empty at the end
  std::uint64_t FileBytesDone = 0, FileBytes = 0;
};
// Returning false cancels the rest. No half-written file stays behind.
using TRestoreProgress = std::function<bool(const TRestoreStep& step)>;
// The step for people: "12/2000 path", with the bytes of a big file; its percent.
std::string RestoreStepText(const TRestoreStep& step);
int RestoreStepPercent(const TRestoreStep& step);

// The files of a backup that are missing from the folder now.
std::vector<TBackupFile> MissingFiles(const std::vector<TBackupFile>& files);

// Why a stored path may not be written below a destination folder: it would leave the folder,
// or this system cannot hold one of its names (reported, never changed). Empty when it may.
std::string StoredPathProblem(const std::string& path);

// The name a file in the way is kept under, beside itself: "NAME (恢复前 STAMP).EXT", with
// " 2", " 3"… before the closing parenthesis when that name is taken, NAME cut short where the
// whole would be too long a name. stamp: "yyyy-mm-dd hhnn".
std::string KeptAsideName(const std::string& file, const std::string& stamp);

// Writes the files of a backup that ReadBackupFiles read from repo below destination. Their bytes
// come through one git; a chunked file is put together from its chunks and checked against its
// manifest before it replaces anything.
TRestoreOutcome RestoreFiles(const TWorkRepo& repo, const std::vector<TBackupFile>& files,
                             const std::string& destination, const TRestoreProgress& progress);

}  // namespace lanqi
