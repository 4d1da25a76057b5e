// Stopping long work from another thread: a window that closes while its work runs stops it.
// The work's thread carries the stop token, so every program the work runs (git, ssh) and every
// wait it makes ends at once, however deep in the core it is, without a parameter on each call.
#pragma once

#include <stop_token>

namespace lanqi {

// The stop token of the work on this thread; one that can never stop outside such work.
std::stop_token CurrentStopToken();
bool StopRequested();

// Makes token the current one of this thread while it lives.
class TStopTokenScope {
 public:
  explicit TStopTokenScope(std::stop_token token);
  ~TStopTokenScope();
  TStopTokenScope(const TStopTokenScope&) = delete;
  TStopTokenScope& operator=(const TStopTokenScope&) = delete;

 private:
  const std::stop_token FToken;
  const std::stop_token* FPrevious;
};

}  // namespace lanqi
