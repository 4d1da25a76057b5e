// The backup commands of the command line, without a display, with the plans and server
// settings of the user running them:
//   lanqi-ops --list-backups USER
//   lanqi-ops --restore USER [--at "yyyy-mm-dd hh:mm[:ss]"] [--to FOLDER] [--missing] [PATH…]
//   lanqi-ops --backup-overview [--header] (its own exit codes: overview_command.h)
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/app_cfg.h"

namespace lanqi {

// The usage lines of these commands.
inline constexpr const char* BackupCommandUsage =
    "  lanqi-ops --list-backups 用户名\n"
    "  lanqi-ops --restore 用户名 [--at \"yyyy-mm-dd hh:mm[:ss]\"] [--to 文件夹] [--missing] [路径…]\n"
    "  lanqi-ops --backup-overview [--header]\n";

// True when the arguments (the program's name left out) ask for one of these commands.
bool IsBackupCommand(const std::vector<std::string>& args);

// Exit codes: done, something failed (the reason on err), wrong arguments (the usage on err).
inline constexpr int BackupCommandDone = 0;
inline constexpr int BackupCommandFailed = 1;
inline constexpr int BackupCommandMisused = 2;

int RunBackupCommand(const std::vector<std::string>& args, const TAppConfig& config, std::ostream& out,
                     std::ostream& err);

}  // namespace lanqi
