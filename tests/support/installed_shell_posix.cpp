/*
 * Copies the shell into a folder under /usr/local/lib for the object's lifetime, so the test
 * process itself must be able to write there.
 */
#include "tests/support/installed_shell.h"

#include <atomic>
#include <string>

#include "platform/processes.h"

namespace lanqi::test {

namespace fs = std::filesystem;

TInstalledShell::TInstalledShell() {
  static std::atomic<int> count{0};
  // The process number separates test programs running at once, the count separates objects within
  // one.
  FFolder = fs::path("/usr/local/lib") / ("lanqi-test-shell-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++count));
  FProgram = FFolder / "lanqi-backup-shell";
  fs::create_directories(FFolder);
  fs::copy_file(LANQI_BACKUP_SHELL, FProgram, fs::copy_options::overwrite_existing);
  fs::permissions(FFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

TInstalledShell::~TInstalledShell() {
  // With an error code, a failed removal does not throw from the destructor.
  std::error_code ec;
  fs::remove_all(FFolder, ec);
}

}  // namespace lanqi::test
