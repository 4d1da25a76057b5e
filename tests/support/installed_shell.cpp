#include "tests/support/installed_shell.h"

#include <stdexcept>
#include <string>

#include "backup/protocol/shell_quote.h"
#include "tests/support/shell_output.h"

namespace lanqi::test {

// Installed on the machine that runs the tests' services, through its shell: under Wine that is
// the Linux machine, with the Linux build's shell, and the paths are its own.
TInstalledShell::TInstalledShell() {
  std::string folder = ShellOutput("mktemp -d /usr/local/lib/lanqi-test-shell-XXXXXX");
  if (!folder.empty() && folder.back() == '\n') folder.pop_back();
  FFolder = folder;
  FProgram = folder + "/lanqi-backup-shell";
  const std::string installed = ShellOutput("chmod 755 " + ShellQuote(folder) + " && cp " + ShellQuote(LANQI_BACKUP_SHELL) +
                                            " " + ShellQuote(FProgram.string()) + " && echo installed");
  if (installed != "installed\n") throw std::runtime_error("lanqi-backup-shell was not installed: " + folder + installed);
}

TInstalledShell::~TInstalledShell() { ShellOutput("rm -rf " + ShellQuote(FFolder.string())); }

}  // namespace lanqi::test
