// The lines of the backup log in the README's pictures of the plans page: lines of real backups
// made on Linux (a success, a failure, a warning), handed in a file to the Windows build, which
// has no Git under Wine, so that both pictures show the same lines.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "backup/store/dm_localdb.h"
#include "core/app_cfg.h"
#include "core/user_port.h"

namespace lanqi {

using TLogLines = std::vector<std::pair<TLogLevel, std::string>>;

// Backs up a work folder of userName under home three times on the backup server of config: a
// success, a run whose folder is gone (its disk unplugged) and a run after a Git that was stopped
// mid-way; returns their lines with the folder left to ShownAt.
TLogLines RunRealBackups(TAppConfig& config, TdmLocalDB& localDB, TUserPort& port, const std::filesystem::path& home,
                         const std::string& userName);
// The lines with their folder at folder (a native path): where Git printed it, with its slashes.
TLogLines ShownAt(const TLogLines& lines, const std::string& folder);

void WriteLogLines(const TLogLines& lines, const std::filesystem::path& file);
// Empty when the file is not there.
TLogLines ReadLogLines(const std::filesystem::path& file);

}  // namespace lanqi
