/*
 * Brings up a private sshd through the scripts/private-sshd helper, runs the shell's own
 * installation against its configuration, then reloads it. The constructor does these steps in
 * that order and throws if either of the last two fails; the destructor stops the server. The
 * command line built first is kept and serves later administration too.
 */
#include "tests/support/restricted_server.h"

#include <cstdlib>
#include <stdexcept>

#include "backup/protocol/shell_quote.h"
#include "core/utf8_path.h"
#include "tests/support/host_path.h"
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
  // The folder as the server names it, as the desktops' configuration does.
  FShell = FShellCopy.Program().string() + " --base " + ShellQuote(PathToUtf8(HostPath(base))) + options;
  // As the administrator does it: the plain server first, then the shell's installation, then
  // sshd reads its configuration again.
  ShellOutput(PrivateSshd() + " start " + ShellQuote(folder.string()));
  // ShellOutput returns text and no exit code, so the command echoes its own for the check below.
  FInstallReport = ShellOutput(FShell + " --install --account \"$(id -un)\" --key " +
                               ShellQuote((folder / "client_key.pub").string()) + " --sshd-config " +
                               ShellQuote((folder / "sshd_config").string()) + "; echo \"exit $?\"");
  const std::string reload = ShellOutput(PrivateSshd() + " reload " + ShellQuote(folder.string()) + " && echo reloaded");
  if (!FInstallReport.ends_with("exit 0\n") || !reload.ends_with("reloaded\n")) {
    // A constructor that throws gets no destructor call, so the server started above has to be
    // stopped here.
    Stop();
    throw std::runtime_error("the backup server was not set up:\n" + FInstallReport + reload);
  }
  // WriteFileBytes makes no folders: home/.ssh must exist already.
  WriteFileBytes(home / ".ssh" / "config", ReadFileBytes(folder / "ssh_config"));
}

std::string TRestrictedServer::Administer(const std::string& arguments) const {
  return ShellOutput(FShell + " " + arguments);
}

TRestrictedServer::~TRestrictedServer() { Stop(); }

void TRestrictedServer::Stop() { ShellOutput(PrivateSshd() + " stop " + ShellQuote(FFolder.string())); }

}  // namespace lanqi::test
