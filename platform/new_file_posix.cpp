/*
 * The constructor's exclusive open yields one descriptor, held until Close or the destructor; a
 * failed open leaves -1.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix_fd.h"

namespace lanqi {

struct TNewFile::TState {
  TFd File;
};

TNewFile::TNewFile(const std::string& path) : FState(std::make_unique<TState>()) {
  FState->File.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

TNewFile::~TNewFile() = default;

bool TNewFile::Opened() const { return FState->File.IsOpen(); }

bool TNewFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(FState->File.Get(), bytes.data(), bytes.size());
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Release empties File first, so the destructor cannot close the descriptor again; with none held,
// close(-1) gives false.
bool TNewFile::Close() { return close(FState->File.Release()) == 0; }

}  // namespace lanqi
