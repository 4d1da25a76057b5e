// The private sshd with the desktop's key restricted to the backup server's shell, as an
// administrator sets it up: every command of the key goes through lanqi-backup-shell.
#pragma once

#include <filesystem>
#include <string>

namespace lanqi::test {

// True when the run asks the backup tests to go through the restricted shell
// (LANQI_RESTRICTED_SERVER=1).
bool RestrictedServerWanted();

// While it lives, the client key of the private sshd (LANQI_SSH_KEY) runs the restricted shell
// for base, with the shell's further options; the plain key again afterwards.
class TRestrictedServer {
 public:
  explicit TRestrictedServer(const std::filesystem::path& base, const std::string& options = "");
  ~TRestrictedServer();
  TRestrictedServer(const TRestrictedServer&) = delete;
  TRestrictedServer& operator=(const TRestrictedServer&) = delete;

 private:
  std::filesystem::path FAuthorizedKeys;
  std::string FPlainLine;
};

}  // namespace lanqi::test
