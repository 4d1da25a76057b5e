// Whether ssh's words under a failed git command mean that the backup server is busy for a
// moment (it closed or refused the connection before a key was even offered), so that trying
// again soon may succeed; a refusal of the key or of the host, or a name that does not resolve,
// never is.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace lanqi {

// ssh's line that tells of the busy server, or empty text when the output tells of none.
std::string ServerBusyReason(const std::string& gitOutput);

// How long a server that refuses every connection may take to come back: a listener restarting
// is back within seconds, one that is not running is reported without the rest of the allowance.
inline constexpr std::chrono::seconds ServerRestartTime{20};

// The tries of one command against the backup server.
class TBackupServerTries {
 public:
  explicit TBackupServerTries(std::chrono::milliseconds restartTime = ServerRestartTime) : FRestartTime(restartTime) {}
  // After a failed try that said output: true once the pause before the next try has passed;
  // false at once when the failure is not the server's being busy, or no try is left.
  bool WaitBeforeNext(const std::string& gitOutput);

 private:
  const std::chrono::milliseconds FRestartTime;
  std::optional<std::chrono::steady_clock::time_point> FFirstRefusal;
};

}  // namespace lanqi
