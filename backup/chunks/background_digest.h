// A digest computed on a thread of its own, so that hashing a big file does not wait for the
// cutting and the reading on another core.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/digest.h"

namespace lanqi {

class TBackgroundDigest {
 public:
  explicit TBackgroundDigest(TDigestKind kind);
  ~TBackgroundDigest();
  TBackgroundDigest(const TBackgroundDigest&) = delete;
  TBackgroundDigest& operator=(const TBackgroundDigest&) = delete;

  // Hands a copy of bytes to the thread; waits while a few pieces are still queued, so the
  // memory held stays small.
  void Update(std::string_view bytes);
  // The digest of everything handed over, once the thread has taken it all in.
  std::string HexDigest();

 private:
  void Work();

  TDigest FDigest;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<std::string> FQueue;
  bool FEnded = false;
  std::thread FThread;
};

}  // namespace lanqi
