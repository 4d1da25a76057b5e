/*
 * Deletes what a removal choice names, the local folder first and the server repository second,
 * and joins the two outcomes into one result. Each half logs its own failure through the port and
 * returns false. The local folder is deleted only after its path and its git remote have been
 * matched against the plan.
 */
#include "backup/run/plan_removal.h"

#include <filesystem>

#include "backup/git/work_repo.h"
#include "backup/plans/plan_rules.h"
#include "backup/server/server_repo.h"
#include "core/text_utils.h"
#include "core/utf8_path.h"
#include "platform/files.h"

namespace lanqi {

namespace {

bool RemoveWorkFolder(const TBkupServer& server, TUserPort& port, const TBkupPlan& plan) {
  const TRepoState state = TWorkRepo(plan.BkupPath).ReadState();
  // Three conditions must hold before anything is deleted: the path passes the plan rules, the
  // repository state could be read, and its fetch address is this user's.
  if (!BkupPathError(plan.BkupPath).empty() || !state.Read || state.FetchUrl != server.RemoteUrl(plan.UserName)) {
    port.LogLine(llError, "文件夹\"" + plan.BkupPath + "\"不是\"" + plan.UserName + "\"的备份文件夹，没有删除");
    return false;
  }
  RemoveFolderTree(plan.BkupPath);
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(plan.BkupPath), ec)) return true;
  port.LogLine(llError, "文件夹\"" + plan.BkupPath + "\"没能全部删除（有文件正在使用？）");
  return false;
}

bool RemoveServerRepo(const TBkupServer& server, TUserPort& port, const TBkupPlan& plan) {
  const TServerRepo repo(server, plan.UserName);
  std::string output;
  if (repo.Remove(output)) return true;
  port.LogLine(llError, "删除服务器上的备份库\"" + repo.Path() + "\"失败：" + TrimBlanksAndControls(output));
  return false;
}

}  // namespace

bool RemovesPlan(TPlanRemoval removal) { return removal == TPlanRemoval::Plan || removal == TPlanRemoval::Everything; }

bool RemovePlanData(const TBkupServer& server, TUserPort& port, const TBkupPlan& plan, TPlanRemoval removal) {
  const bool everything = removal == TPlanRemoval::Everything;
  bool removed = true;
  if (everything || removal == TPlanRemoval::WorkFolder) removed = RemoveWorkFolder(server, port, plan);
  // The call stands before &&, so a work folder that stayed does not keep the server repository
  // from being removed.
  if (everything || removal == TPlanRemoval::ServerRepository)
    removed = RemoveServerRepo(server, port, plan) && removed;
  return removed;
}

}  // namespace lanqi
