// The backup commands of the command line, without a display, with the plans and server
// settings of the user running them:
//   lanqi-ops --list-backups USER
//   lanqi-ops --restore USER [--at "yyyy-mm-dd hh:mm[:ss]"] [--to FOLDER] [--missing] [PATH…]
//   lanqi-ops --backup-overview (its own exit codes: overview_command.h)
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/app_cfg.h"

namespace lanqi {

// True when the arguments (the program's name left out) ask for one of these commands.
bool IsBackupCommand(const std::vector<std::string>& args);

// Exit codes: done, something failed (the reason on err), wrong arguments (the usage on err).
inline constexpr int BackupCommandDone = 0;
inline constexpr int BackupCommandFailed = 1;
inline constexpr int BackupCommandMisused = 2;

int RunBackupCommand(const std::vector<std::string>& args, const TAppConfig& config, std::ostream& out,
                     std::ostream& err);

}  // namespace lanqi
