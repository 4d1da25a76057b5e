#include "backup/git/server_busy.h"

#include <initializer_list>
#include <sstream>

#include "core/busy_retry.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

bool HasAny(const std::string& text, std::initializer_list<const char*> signs) {
  for (const char* sign : signs)
    if (text.find(sign) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string ServerBusyReason(const std::string& gitOutput) {
  // The server answered about the key or the host: it was not too busy to listen. One that did
  // not answer at all is away or cut off, which waiting does not mend: ssh has waited already.
  if (HasAny(gitOutput, {"Permission denied", "Host key verification failed", "Too many authentication failures",
                         "REMOTE HOST IDENTIFICATION HAS CHANGED", "timed out"}))
    return "";
  // sshd drops connections beyond its MaxStartups before its banner; a listener that restarts
  // refuses them for a moment.
  std::istringstream lines(gitOutput);
  for (std::string line; std::getline(lines, line);)
    if (HasAny(line, {"kex_exchange_identification", "ssh_exchange_identification", "banner exchange",
                      "Connection refused", "Connection reset by", "Connection closed by"}))
      return TrimBlanksAndControls(line);
  return "";
}

bool TBackupServerTries::WaitBeforeNext(const std::string& gitOutput) {
  const std::string reason = ServerBusyReason(gitOutput);
  if (reason.empty()) return false;
  if (reason.find("Connection refused") != std::string::npos) {
    const auto now = std::chrono::steady_clock::now();
    if (!FFirstRefusal) FFirstRefusal = now;
    if (now - *FFirstRefusal > FRestartTime) return false;
  }
  return WaitBeforeBusyRetry("备份服务器", reason);
}

}  // namespace lanqi
