// Reads and hashes the parts of an upload on a thread of its own, so that the next part is ready
// while the server stores the current one. At most two parts wait; their buffers come back for
// reuse.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/digest.h"

namespace lanqi {

class TPartSource {
 public:
  // Opens file, whose size is size bytes; raises EAppError naming it when it cannot be read.
  TPartSource(const std::filesystem::path& file, std::uint64_t size, std::size_t partSize);
  // Stops the thread; parts still waiting are dropped (the upload failed).
  ~TPartSource();
  TPartSource(const TPartSource&) = delete;
  TPartSource& operator=(const TPartSource&) = delete;

  // Hands the next part over in bytes, taking back the buffer it held; false after the last
  // part. Raises the failure of a read (a file changed or cut short while it was read).
  bool Next(std::string& bytes);
  // The SHA-256 of the whole file, once Next has returned false. Raises the read failure when
  // the file was changed while it was read, since the parts may then mix two versions.
  std::string Finish();

 private:
  void Run();
  void Stop();

  std::string FFileText;
  std::filesystem::path FFile;
  std::filesystem::file_time_type FWriteTime;
  std::ifstream FInput;
  std::uint64_t FSize;
  std::size_t FPartSize;
  TSha256 FSha256;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::string> FReady;
  std::vector<std::string> FSpare;
  bool FAllRead = false;
  bool FClosing = false;
  std::exception_ptr FFailure;
  std::thread FThread;
};

}  // namespace lanqi
