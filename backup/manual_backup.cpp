#include "backup/manual_backup.h"

#include "core/scope_exit.h"

namespace lanqi {

bool RunManualBackup(TDaemonLink& daemon, TdmLocalDB& localDB, TBkupPlan& plan, const TBkupServer& server,
                     const std::string& message, const TNotifyEvent& notify) {
  const TScopeExit resume([&] {
    try {
      daemon.StartDaemonThread();
    } catch (...) {
      // A daemon that cannot be told resumes by itself when it is next started.
    }
  });
  if (!daemon.StopDaemonThread()) return false;
  plan.RunBackup(localDB, server, message, notify);
  localDB.SaveBkupResult(plan.UserName, plan.LastExecTime, plan.LastExecResult);
  return true;
}

}  // namespace lanqi
