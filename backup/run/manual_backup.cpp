/*
 * Runs the plan and saves its time and result inside one pause, so the result is stored before the
 * daemon's automatic backups resume.
 */
#include "backup/run/manual_backup.h"

namespace lanqi {

bool RunManualBackup(TDaemonLink& daemon, TdmLocalDB& localDB, TBkupPlan& plan, const TBkupServer& server,
                     const std::string& message, const TNotifyEvent& notify,
                     const std::function<void(const std::string& text, int percent)>& progress) {
  return WhileAutoBackupsPaused(daemon, [&] {
    plan.RunBackup(localDB, server, message, notify, progress);
    localDB.SaveBkupResult(plan.UserName, plan.LastExecTime, plan.LastExecResult);
  });
}

}  // namespace lanqi
