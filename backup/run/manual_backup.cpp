#include "backup/run/manual_backup.h"

namespace lanqi {

bool RunManualBackup(TDaemonLink& daemon, TdmLocalDB& localDB, TBkupPlan& plan, const TBkupServer& server,
                     const std::string& message, const TNotifyEvent& notify) {
  return WhileAutoBackupsPaused(daemon, [&] {
    plan.RunBackup(localDB, server, message, notify);
    localDB.SaveBkupResult(plan.UserName, plan.LastExecTime, plan.LastExecResult);
  });
}

}  // namespace lanqi
