#include "tests/support/installed_shell.h"

#include <atomic>
#include <string>

#include "backup/protocol/shell_quote.h"
#include "platform/processes.h"
#include "tests/support/shell_output.h"

namespace lanqi::test {

namespace fs = std::filesystem;

// The backup server is the Linux machine that runs the tests' services: the Linux build's shell
// is installed there, and named by its path there.
TInstalledShell::TInstalledShell() {
  static std::atomic<int> count{0};
  const std::string folder =
      "/usr/local/lib/lanqi-test-shell-" + std::to_string(CurrentProcessId()) + "-w" + std::to_string(++count);
  FFolder = folder;
  FProgram = folder + "/lanqi-backup-shell";
  ShellOutput("mkdir -p " + ShellQuote(folder) + " && cp " + ShellQuote(LANQI_BACKUP_SHELL) + " " +
              ShellQuote(FProgram.string()) + " && chmod 755 " + ShellQuote(folder));
}

TInstalledShell::~TInstalledShell() { ShellOutput("rm -rf " + ShellQuote(FFolder.string())); }

}  // namespace lanqi::test
