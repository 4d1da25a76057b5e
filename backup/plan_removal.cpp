/*
 * Deletes the data behind a plan, locally, on the server or both, as the removal kind asks. The
 * work folder goes only when its repository could be read and fetches from this plan's own server
 * address; otherwise an error is logged, and a requested server removal still follows.
 */
#include "backup/plan_removal.h"

#include "backup/plan_rules.h"
#include "backup/work_repo.h"
#include "core/text_utils.h"
#include "platform/files.h"

namespace lanqi {

bool IsTestUser(const std::string& userName) {
  return userName.size() >= 4 && SameTextAscii(userName.substr(0, 4), "test");
}

bool RemovesPlan(TPlanRemoval removal) { return removal == TPlanRemoval::Plan || removal == TPlanRemoval::Everything; }

// With TPlanRemoval::Plan neither branch runs, so nothing is deleted here.
void RemovePlanData(TBkupRepoCheck& check, TUserPort& port, const TBkupPlan& plan, TPlanRemoval removal) {
  const bool everything = removal == TPlanRemoval::Everything;
  if (everything || removal == TPlanRemoval::WorkFolder) {
    const TRepoState state = TWorkRepo(plan.BkupPath).ReadState();
    if (BkupPathError(plan.BkupPath).empty() && state.Read && state.FetchUrl == check.RemoteUrl(plan))
      RemoveFolderTree(plan.BkupPath);
    else
      port.LogLine(llError, "文件夹\"" + plan.BkupPath + "\"不是\"" + plan.UserName + "\"的备份文件夹，没有删除");
  }
  if (everything || removal == TPlanRemoval::ServerRepository) check.RemoveServerRepo(plan);
}

}  // namespace lanqi
