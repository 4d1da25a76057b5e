// daemon_warning_scene WORK-FOLDER: seeds this user's data folder with the scene of the README's
// picture of the daemon's warning: a plan of WORK-FOLDER whose last successful backup lies four
// days back and whose backups fail since, not due again today. Not a test.
#include <iostream>
#include <memory>

#include "backup/plans/bkup_plan.h"
#include "backup/store/dm_localdb.h"
#include "platform/processes.h"

using namespace lanqi;

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  if (arguments.size() != 2) {
    std::cerr << "usage: daemon_warning_scene WORK-FOLDER\n";
    return 2;
  }
  TdmLocalDB localDB;
  const double now = localDB.Now(), hour = 1.0 / 24;
  {
    TBkupPlans plans(localDB, false);
    auto plan = std::make_unique<TBkupPlan>();
    plan->UserName = "张三";
    plan->BkupPath = arguments[1];
    plan->BkupTime = (now - 3 * hour) - static_cast<long long>(now - 3 * hour);
    plans.Add(std::move(plan));
    plans.Save();
  }
  localDB.SaveBkupResult("张三", now - 4 - hour, erSucceeded);
  localDB.SaveBkupResult("张三", now - 2 * hour, erFailed);
  localDB.AddBkupLog("张三", llInfo, "开始执行自动备份计划");
  localDB.AddBkupLog("张三", llSucc, "备份文件夹内的文件有变动");
  localDB.AddBkupLog("张三", llSucc, "把变动的文件备份到本地库完成");
  localDB.AddBkupLog("张三", llError,
                     "把本地备份库推送到服务器失败：ssh: connect to host 192.168.1.20 port 22: No route to host");
  return 0;
}
