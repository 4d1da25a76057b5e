// DeskGuard64: the 桌面守卫 daemon. Started without arguments by the user's session (autostart)
// or by the maintainer; "--write-version-file FILE" writes the build's .version file instead.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/app_def.h"
#include "core/date_time_text.h"
#include "core/utf8_path.h"
#include "daemon/desk_guard.h"
#include "platform/machine.h"
#include "platform/processes.h"

namespace {

// The key=value lines with which the software manager publishes this build.
int WriteVersionFile(const std::string& path) {
  std::ofstream file(lanqi::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  file << "app_title=" << lanqi::DeskGuardEntryName << "\r\nos_arch=" << lanqi::BuildBitnessPlatform()
       << "\r\nversion_str=" << lanqi::BuildTime
       << "\r\nversion_num=" << lanqi::DateTimeTextToUnixSeconds(lanqi::BuildTime).value_or(0) << "\r\n";
  return file.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = lanqi::ProgramArguments(argc, argv);
  if (arguments.size() == 3 && arguments[1] == "--write-version-file") return WriteVersionFile(arguments[2]);
  if (arguments.size() != 1) {
    std::fprintf(stderr, "usage: DeskGuard64 [--write-version-file FILE]\n");
    return 2;
  }
  return lanqi::TDeskGuard(lanqi::DeskGuardSettingsFromEnvironment()).Run();
}
