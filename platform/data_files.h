// The data files shared with the daemon: a data file is held by one program from an update's
// read to its write, and the other program waits for it; a write replaces the whole file.
#pragma once

#include <initializer_list>
#include <memory>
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

class TDataFile {
 public:
  // Takes hold of the file at path (it need not exist), waiting up to waitMilliseconds; raises
  // EFileBusy when another holder keeps it, EAppError when it cannot be held for another reason.
  TDataFile(std::string path, int waitMilliseconds);
  ~TDataFile();
  TDataFile(const TDataFile&) = delete;
  TDataFile& operator=(const TDataFile&) = delete;

  // The file's bytes, or nothing when it does not exist or is empty (no table is ever written
  // as an empty file; a holder that died before its write can leave one); a file that cannot be
  // read is an error. The text has room for spareBytes more, so a few appended records need no
  // second copy.
  std::optional<std::string> Read(std::size_t spareBytes = 0);
  // Replaces the whole file with the pieces written one after the other, flushed to disk.
  void Replace(std::initializer_list<std::string_view> pieces);
  // Deletes the file when it exists; raises "Failed to delete" when it exists and stays.
  // Returns whether a file was deleted.
  bool Delete();
  // Moves the file whole to newPath (a file that cannot be read as a table is kept so); the file
  // is missing afterwards, and a Replace makes it anew. False when it could not be moved.
  bool SetAside(const std::string& newPath);

 private:
  struct TState;
  std::string FPath;
  std::unique_ptr<TState> FState;
};

}  // namespace lanqi
