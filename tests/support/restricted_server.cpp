/*
 * Runs an sshd whose keys lead into a private copy of the backup shell. The constructor installs
 * the copy, starts sshd with it as the keys command, then writes the authorized key and the home's
 * ssh configuration from files in the sshd's folder. The destructor stops sshd before it removes
 * the copy.
 */
#include "tests/support/restricted_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "backup/protocol/shell_quote.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"

namespace lanqi::test {

namespace fs = std::filesystem;

namespace {

std::string PrivateSshd() { return std::string(LANQI_SOURCE_DIR) + "/scripts/private-sshd"; }

}  // namespace

bool RestrictedServerWanted() {
  const char* wanted = std::getenv("LANQI_RESTRICTED_SERVER");
  return wanted && std::string(wanted) == "1";
}

TRestrictedServer::TRestrictedServer(const fs::path& folder, const fs::path& base, const fs::path& home,
                                     const std::string& options)
    : FFolder(folder) {
  // The process id keeps parallel test programs apart, the counter several servers within one
  // program.
  static std::atomic<int> count{0};
  FInstalled = fs::path("/usr/local/lib") / ("lanqi-test-shell-" + std::to_string(getpid()) + "-" + std::to_string(++count));
  fs::create_directories(FInstalled);
  fs::copy_file(LANQI_BACKUP_SHELL, FInstalled / "lanqi-backup-shell", fs::copy_options::overwrite_existing);
  fs::permissions(FInstalled, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // The options are appended as they stand, so a non-empty text must begin with its own space.
  FShell = (FInstalled / "lanqi-backup-shell").string() + " --base " + base.string() + options;
  ShellOutput(PrivateSshd() + " start " + ShellQuote(folder.string()) + " --keys-command " +
              ShellQuote(FShell + " --authorized-keys %u"));
  WriteFileBytes(folder / "authorized_keys",
                 "restrict,command=\"" + FShell + "\" " + ReadFileBytes(folder / "client_key.pub"));
  WriteFileBytes(home / ".ssh" / "config", ReadFileBytes(folder / "ssh_config"));
}

std::string TRestrictedServer::Administer(const std::string& arguments) const {
  return ShellOutput(FShell + " " + arguments);
}

TRestrictedServer::~TRestrictedServer() {
  ShellOutput(PrivateSshd() + " stop " + ShellQuote(FFolder.string()));
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(FInstalled, ec);
}

}  // namespace lanqi::test
