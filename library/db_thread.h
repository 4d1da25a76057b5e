// A thread other than the one that loaded the client library that talks to the database: the
// client's per-thread state is made on the way in and freed on the way out.
#pragma once

namespace lanqi {

class TDBThread {
 public:
  TDBThread();
  ~TDBThread();
  TDBThread(const TDBThread&) = delete;
  TDBThread& operator=(const TDBThread&) = delete;
};

}  // namespace lanqi
