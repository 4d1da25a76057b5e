#include "backup/run/plan_removal.h"

#include "backup/git/work_repo.h"
#include "backup/plans/plan_rules.h"
#include "backup/server/server_repo.h"
#include "core/text_utils.h"
#include "platform/files.h"

namespace lanqi {

bool IsTestUser(const std::string& userName) {
  return userName.size() >= 4 && SameTextAscii(userName.substr(0, 4), "test");
}

bool RemovesPlan(TPlanRemoval removal) { return removal == TPlanRemoval::Plan || removal == TPlanRemoval::Everything; }

void RemovePlanData(const TBkupServer& server, TUserPort& port, const TBkupPlan& plan, TPlanRemoval removal) {
  const bool everything = removal == TPlanRemoval::Everything;
  if (everything || removal == TPlanRemoval::WorkFolder) {
    const TRepoState state = TWorkRepo(plan.BkupPath).ReadState();
    if (BkupPathError(plan.BkupPath).empty() && state.Read && state.FetchUrl == server.RemoteUrl(plan.UserName))
      RemoveFolderTree(plan.BkupPath);
    else
      port.LogLine(llError, "文件夹\"" + plan.BkupPath + "\"不是\"" + plan.UserName + "\"的备份文件夹，没有删除");
  }
  if (everything || removal == TPlanRemoval::ServerRepository) {
    std::string output;
    TServerRepo(server, plan.UserName).Remove(output);
  }
}

}  // namespace lanqi
