// lanqi-ops --backup-overview: the server's listing of every user for a monitoring system, one
// user a line (user, newest successful backup or -, its age in days or -, backups, size in bytes,
// newest change or -, tab-separated, oldest first), with the exit codes of the common monitoring
// plugins. Columns are only ever added at the end: monitoring scripts read them by place.
#pragma once

#include <cstdint>
#include <ostream>

#include "backup/server/server_overview.h"
#include "core/app_cfg.h"

namespace lanqi {

inline constexpr const char* OverviewOption = "--backup-overview";

// Every user within the warning age; any past it or never backed up; the server not read.
inline constexpr int OverviewAllRecent = 0;
inline constexpr int OverviewSomePastWarningAge = 1;
inline constexpr int OverviewServerUnread = 2;

// The lines of an overview read at now (seconds since 1970), and the exit code they call for;
// with a header, the columns' names first, for a person reading it.
int PrintOverview(TServerOverview overview, int warningDays, std::int64_t now, std::ostream& out, std::ostream& err,
                  bool header = false);

int RunOverviewCommand(const TAppConfig& config, std::ostream& out, std::ostream& err, bool header = false);

}  // namespace lanqi
