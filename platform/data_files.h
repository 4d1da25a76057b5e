// The data files shared with the daemon: an exclusive lock on a lock file beside each data file,
// held from an update's read to its write, and whole-file replacement that is never torn.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_errors.h"

namespace lanqi {

// The file is held by the other program: a failure worth retrying.
class EFileBusy : public EAppError {
 public:
  using EAppError::EAppError;
};

class TFileLock {
 public:
  // Takes the lock of dataFile (dataFile + ".lock"), waiting up to waitMilliseconds for it;
  // raises EFileBusy when another holder keeps it, EAppError when the lock file cannot be made.
  TFileLock(const std::string& dataFile, int waitMilliseconds);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  int FFd = -1;
};

// The file's bytes, or nothing when it does not exist; a file that cannot be read is an error.
// The text has room for spareBytes more, so a few appended records need no second copy.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t spareBytes = 0);
// Writes the pieces one after the other to a temporary file beside path, flushes it to disk
// and renames it over path.
void ReplaceFileAtomically(const std::string& path, std::initializer_list<std::string_view> pieces);
// Deletes the file when it exists; raises "Failed to delete" when it exists and stays.
void DeleteFileIfExists(const std::string& path);

}  // namespace lanqi
