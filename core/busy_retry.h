// A server that is busy for a moment (too many connections at once: a room of desktops switched
// on together) is tried again after random pauses that grow, within a bounded time, instead of
// the work failing for the day. The work's thread carries the allowance, so the place that meets
// the refusal (ssh under git, the database client) waits and tries again without a parameter on
// each call between it and the work.
#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>

namespace lanqi {

// The pause before the try after the n-th refusal (n from 1): from about a second, doubled after
// each refusal up to a minute, random in its upper half (fraction in [0, 1]) so that desktops
// refused together do not come back together.
std::chrono::milliseconds BusyPause(int refusals, double fraction);

// How long each kind of work goes on trying: a backup run has minutes, a window that a
// technician watches less, the command line (a login script's download, say) in between.
inline constexpr std::chrono::seconds BackupRunRetryTime{10 * 60};
inline constexpr std::chrono::seconds WindowRetryTime{2 * 60};
inline constexpr std::chrono::seconds CommandLineRetryTime{5 * 60};

// Told before each pause: one line naming the server, why, the pause and the try's number.
using TBusyRetryTell = std::function<void(const std::string& line)>;

// The allowance of the work on this thread while it lives.
class TBusyRetryScope {
 public:
  TBusyRetryScope(std::chrono::seconds time, TBusyRetryTell tell);
  ~TBusyRetryScope();
  TBusyRetryScope(const TBusyRetryScope&) = delete;
  TBusyRetryScope& operator=(const TBusyRetryScope&) = delete;

  // Tells and waits the next pause; false (at once) when the time is up, or (at the stop) when
  // the work is stopped.
  bool WaitBeforeRetry(const std::string& server, const std::string& reason);

 private:
  const std::chrono::steady_clock::time_point FDeadline;
  const TBusyRetryTell FTell;
  std::mt19937 FRandom;
  int FRefusals = 0;
  TBusyRetryScope* const FPrevious;
};

// For the place that met a busy server: waits before one more try when the work on this thread
// has an allowance left; false without one (nothing waits that was not meant to), when it is
// used up, or when the work is stopped.
bool WaitBeforeBusyRetry(const std::string& server, const std::string& reason);

}  // namespace lanqi
