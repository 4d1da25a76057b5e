// The library's commands of the command line, without a display, with the configuration's
// library account:
//   lanqi-ops --library-list [--platform P] [--tag T]…
//   lanqi-ops --library-download NAME [--version V] [--platform P] --to FILE
//   lanqi-ops --library-upload FILE --name N --version V --platform P [--tag T]…
//   lanqi-ops --library-publish (this build's programs, as library_publish.h says)
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/app_cfg.h"

namespace lanqi {

// The usage lines of these commands.
inline constexpr const char* LibraryCommandUsage =
    "  lanqi-ops --library-list [--platform 平台] [--tag 标签]...\n"
    "  lanqi-ops --library-download 软件名称 [--version 版本] [--platform 平台] --to 文件\n"
    "  lanqi-ops --library-upload 文件 --name 软件名称 --version 主版本.次版本.修订号 --platform 平台 [--tag 标签]...\n"
    "  lanqi-ops --library-publish\n";

// True when the arguments (the program's name left out) ask for one of these commands.
bool IsLibraryCommand(const std::vector<std::string>& args);

// Exit codes: done, the operation failed (the reason on err), wrong arguments (the usage on err).
inline constexpr int LibraryCommandDone = 0;
inline constexpr int LibraryCommandFailed = 1;
inline constexpr int LibraryCommandMisused = 2;

int RunLibraryCommand(const std::vector<std::string>& args, const TAppConfig& config, std::ostream& out,
                      std::ostream& err);

}  // namespace lanqi
