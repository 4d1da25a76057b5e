#include "tests/support/backup_server_home.h"

#include "tests/support/env_guard.h"
#include "tests/support/host_path.h"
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
  // ssh reads the configuration of the account, not of $HOME: the login shell finds an ssh
  // first that points it here, for git too, which the user's own ssh command does not change.
  const fs::path bin = home / ".lanqi-test-bin";
  fs::create_directories(bin);
  WriteFileBytes(bin / "ssh", "#!/bin/sh\nexec \"$LANQI_TEST_SSH\" -F \"$HOME/.ssh/config\" \"$@\"\n");
  MakeHostExecutable(bin / "ssh");
  WriteFileBytes(home / ".bash_profile",
                 "export LANQI_TEST_SSH=\"${LANQI_TEST_SSH:-$(command -v ssh)}\"\n"
                 "export PATH=\"$HOME/.lanqi-test-bin:$PATH\"\n");
}

}  // namespace lanqi::test
