// Writes and hashes the parts of a download on a thread of its own, so that the next part comes
// from the server meanwhile. At most two parts wait; their buffers are handed back for reuse.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/safe_file_writer.h"
#include "platform/digest.h"

namespace lanqi {

class TPartSink {
 public:
  explicit TPartSink(TSafeFileWriter& writer);
  // Stops the thread; parts still waiting are dropped (the download failed).
  ~TPartSink();
  TPartSink(const TPartSink&) = delete;
  TPartSink& operator=(const TPartSink&) = delete;

  // Takes the part's bytes; bytes receives a spare buffer to be filled next. Raises the failure
  // of an earlier write.
  void Put(std::string& bytes);
  // Waits until every part is written; raises a write failure. The size and SHA-256 written.
  std::uint64_t Finish(std::string& sha256);

 private:
  void Run();
  void Stop();

  TSafeFileWriter& FWriter;
  TSha256 FSha256;
  std::uint64_t FSize = 0;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::string> FWaiting;
  std::vector<std::string> FSpare;
  bool FClosing = false;
  bool FBusy = false;
  std::exception_ptr FFailure;
  std::thread FThread;
};

}  // namespace lanqi
