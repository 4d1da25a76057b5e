// A file descriptor closed on every way out (POSIX source files of the platform layer only).
#pragma once

#include <unistd.h>

#include <utility>

namespace lanqi {

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  // Takes ownership of another descriptor, closing the one held.
  void Reset(int fd) {
    Close();
    FFd = fd;
  }
  // Hands the descriptor over to a new owner.
  int Release() { return std::exchange(FFd, -1); }
  int Get() const { return FFd; }
  bool IsOpen() const { return FFd >= 0; }
  void Close() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
  }

 private:
  int FFd;
};

}  // namespace lanqi
