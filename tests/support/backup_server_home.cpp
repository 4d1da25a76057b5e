#include "tests/support/backup_server_home.h"

#include "tests/support/env_guard.h"
#include "tests/support/temp_folder.h"

namespace lanqi::test {

namespace fs = std::filesystem;

void PrepareBackupServerHome(const fs::path& home) {
  const std::string sshConfig = ReadFileBytes(RequiredEnv("LANQI_SSH_CONFIG"));
  fs::create_directories(home / ".ssh");
  fs::create_directories(home / "Desktop");
  WriteFileBytes(home / ".ssh" / "config", sshConfig);
  fs::permissions(home / ".ssh" / "config", fs::perms::owner_read | fs::perms::owner_write);
  WriteFileBytes(home / ".gitconfig",
                 "[user]\n\tname = 测试\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n");
  // ssh reads the configuration of the account, not of $HOME: the login shell points it here.
  WriteFileBytes(home / ".bash_profile",
                 "ssh() { command ssh -F \"$HOME/.ssh/config\" \"$@\"; }\n"
                 "export GIT_SSH_COMMAND=\"ssh -F $HOME/.ssh/config\"\n");
}

}  // namespace lanqi::test
