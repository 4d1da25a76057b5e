// One backup of one plan at once: stage, commit, push; every step a line of the backup log.
#include "bkup_plan.h"
#include "os_utils.h"
#include "shell_quote.h"

namespace lanqi {

void TBkupPlan::RunBackup(TdmLocalDB& localDB, const std::string& message, const TNotifyEvent& notify) {
  auto log = [&](TLogLevel level, const std::string& text) { localDB.AddBkupLog(UserName, level, text, notify); };
  std::string output;
  auto run = [&](const std::string& command) { return RunInGitBash(BkupPath, command, output); };

  LastExecTime = localDB.Now();
  // Set to failed first, so that every early return below leaves it so; only the two successful
  // ends change it.
  LastExecResult = erFailed;
  log(llInfo, "开始执行自动备份计划");
  if (!run("git add . && git status")) return log(llError, "检查变动的文件失败：" + output);
  // Looks for the English heading that git status prints above staged changes. Without any, the
  // run must end here, because git commit exits with an error when nothing is staged and that
  // would be logged as a failed backup.
  if (output.find("to be committed") == std::string::npos) {
    log(llSucc, "备份文件夹内的文件没有变动，无需备份");
    LastExecResult = erSucceeded;
    return;
  }
  log(llSucc, "备份文件夹内的文件有变动");
  if (!run("git commit -m " + ShellQuote(message))) return log(llError, "把变动的文件备份到本地库失败：" + output);
  log(llSucc, "把变动的文件备份到本地库完成");
  if (!run("git push")) return log(llError, "把本地备份库推送到服务器失败：" + output);
  log(llSucc, "把本地备份库推送到服务器完成");
  log(llSucc, "备份计划完成");
  LastExecResult = erSucceeded;
}

}  // namespace lanqi
