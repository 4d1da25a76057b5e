// A backup run by hand while the daemon runs: the daemon pauses its automatic backups for it
// and resumes afterwards, also after an error, and the run's time and result are kept where the
// daemon keeps its own, so no older result of the daemon stands for it.
#pragma once

#include <functional>
#include <string>

#include "backup/plans/bkup_plan.h"
#include "backup/server/bkup_server.h"
#include "backup/run/daemon_link.h"
#include "backup/store/dm_localdb.h"

namespace lanqi {

// False when the daemon was busy and did not pause: nothing ran.
bool RunManualBackup(TDaemonLink& daemon, TdmLocalDB& localDB, TBkupPlan& plan, const TBkupServer& server,
                     const std::string& message, const TNotifyEvent& notify,
                     const std::function<void(const std::string& text, int percent)>& progress = {});

}  // namespace lanqi
