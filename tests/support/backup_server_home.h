// A home whose ssh and git reach the private sshd of the test command (LANQI_SSH_CONFIG): the
// alias gitsrv, a git identity, and a login profile that points ssh at that configuration.
#pragma once

#include <filesystem>

namespace lanqi::test {

void PrepareBackupServerHome(const std::filesystem::path& home);

}  // namespace lanqi::test
