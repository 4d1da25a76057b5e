// A server on 127.0.0.1 that takes connections and never says a word, for as long as it lives.
#pragma once

#include <cstdint>

namespace lanqi::test {

class TSilentListener {
 public:
  TSilentListener();
  ~TSilentListener();
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;

  int Port() const { return FPort; }

 private:
  // The listening socket: a descriptor on POSIX systems, a SOCKET handle on Windows.
  std::intptr_t FSocket = -1;
  int FPort = 0;
};

}  // namespace lanqi::test
