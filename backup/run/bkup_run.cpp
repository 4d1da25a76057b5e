// One backup of one plan at once: stage, commit, push; every step a line of the backup log.
#include "backup/plans/bkup_plan.h"
#include "backup/server/bkup_server.h"
#include "backup/server/plan_key.h"
#include "backup/git/failure_advice.h"
#include "backup/git/follow_rewrite.h"
#include "backup/git/local_history.h"
#include "backup/git/push_progress.h"
#include "backup/git/run_trace.h"
#include "backup/plans/plan_rules.h"
#include "backup/git/stage_folder.h"
#include "backup/git/work_repo.h"
#include "backup/run/local_repair.h"
#include "core/text_utils.h"

namespace lanqi {

namespace {

// Why the work folder cannot take a backup now, or empty text. Nothing may be committed where
// the push never takes it, nor pushed anywhere but to the plan's own repository.
std::string RunBlocker(const TBkupPlan& plan, const TWorkRepo& repo, const TBkupServer& server) {
  if (const std::string error = PlanValuesError(plan); !error.empty()) return error;
  if (!repo.FolderExists()) return "备份文件夹\"" + plan.BkupPath + "\"不存在（它所在的磁盘没有连接？）";
  if (!repo.HasOwnRepository())
    return "备份文件夹\"" + plan.BkupPath + "\"中没有它自己的本地备份库，请在自动备份维护中检查这个备份计划";
  return BackupBlocker(repo.ReadState(), server.RemoteUrl(plan.UserName));
}

const std::string PushFailedText = "把本地备份库推送到服务器失败：";

bool NothingLeftOut(const TStagedFolder& staged) { return staged.Unreadable.empty() && staged.Changing.empty(); }

// Room given back that is worth a line of the log.
constexpr std::uint64_t ToldFreedBytes = 1 << 20;

// Once the backups are on the server, the repository gives back what only older backups needed.
template <typename TLog>
void KeepOnlyWhatIsNeeded(const TWorkRepo& repo, const TLog& log) {
  const TLocalHousekeeping kept = DropPushedHistory(repo);
  if (!kept.Step)
    log(llWarn, "整理本地备份库失败（备份已在服务器上，下次备份时再整理）：" + kept.Step.Output);
  else if (kept.FreedBytes >= ToldFreedBytes)
    log(llInfo, "本地备份库只保留服务器上最新的备份和尚未推送的备份，更早的备份由服务器保存，腾出了" +
                    FileSizeText(kept.FreedBytes));
}

// The run succeeded only when nothing of the folder was left out; doneLine (if any) says so.
// A success leaves its trace on the server (unless its push took it already); the backup is
// safe there without it.
template <typename TLog>
void Finish(TBkupPlan& plan, const TWorkRepo& repo, const TStagedFolder& staged, const TLog& log,
            const std::string& message, const char* doneLine, bool traced = false) {
  if (!NothingLeftOut(staged)) return log(llWarn, "备份计划完成，但有文件没能备份，见上面的警告");
  if (const TGitResult pushed = traced ? TGitResult::Done("") : PushRunTrace(repo, message); !pushed)
    log(llWarn, "没能在备份服务器上记下这次成功的备份，备份概况会按更早的备份计算：" + pushed.Output);
  if (doneLine) log(llSucc, doneLine);
  plan.LastExecResult = erSucceeded;
  plan.LastSuccessTime = plan.LastExecTime;
}

}  // namespace

void TBkupPlan::RunBackup(TdmLocalDB& localDB, const TBkupServer& server, const std::string& message,
                          const TNotifyEvent& notify, const TProgressEvent& progress) {
  // A failure says what to do before git's words.
  auto log = [&](TLogLevel level, const std::string& text) {
    localDB.AddBkupLog(UserName, level, level == llError ? WithFailureAdvice(text) : text, notify);
  };
  const TWarnEvent warn = [&](const std::string& text) { log(llWarn, text); };
  const TStageEvents events{warn, [&](const std::string& text) { log(llInfo, text); }, progress};
  const TWorkRepo repo(BkupPath);

  LastExecTime = localDB.Now();
  LastExecResult = erFailed;
  log(llInfo, "开始执行自动备份计划");
  // A damaged or missing local repository is made again from the server, once a run; the
  // warning line says so.
  bool rebuilt = false;
  const auto rebuild = [&](const std::string& damage, const std::string& failure) {
    rebuilt = true;
    const TRepairOutcome repair = RebuildFromServer(*this, server);
    if (!repair.Repaired) {
      log(llError, failure + "（" + repair.Problem + "）");
      return false;
    }
    warn("本地备份库已损坏（" + damage + "）" + (repair.Aside.empty() ? "" : "，已把它移到\"" + repair.Aside + "\"保留") +
         "，已从服务器上的备份重建本地备份库，这次备份文件夹中现有的全部文件");
    return true;
  };
  std::string blocker = RunBlocker(*this, repo, server);
  if (!blocker.empty() && PlanValuesError(*this).empty() && repo.FolderExists()) {
    // A repository that stops the backup is damaged only when git's own check says so (a broken
    // branch reads as no branch at all).
    const bool gone = !repo.HasOwnRepository();
    const std::string damage = gone ? "备份文件夹中的.git不见了" : LocalRepositoryDamage(repo);
    if (!damage.empty()) {
      if (!rebuild(FirstProblemLine(damage), "检查变动的文件失败：" + blocker)) return;
      blocker = RunBlocker(*this, repo, server);
    }
  }
  if (!blocker.empty()) return log(llError, "检查变动的文件失败：" + blocker);
  // A repository set up by an earlier version gets its ssh settings as git's own.
  if (std::string output; !UseSshSettingsIn(repo, UserName, output)) warn("为本地备份库设置SSH连接失败：" + output);
  // The steps of the backup; the failure line, or empty text when they went through.
  const auto steps = [&]() -> std::string {
    const TStagedFolder staged = StageFolder(repo, events);
    if (!staged.Step) return "检查变动的文件失败：" + staged.Step.Output;
    for (const std::string& line : LeftOutWarnings(staged)) warn(line);
    const TGitResult status = repo.Run(PorcelainStatusCommand);
    if (!status) return "检查变动的文件失败：" + status.Output;
    // Backups that an earlier push could not take to the server go with this one.
    // Not known: pushed all the same (a push of nothing new costs one connection).
    const std::optional<int> unpushed = repo.UnpushedCommitCount();
    const int waiting = unpushed.value_or(0);
    if (HasStagedChanges(status.Output)) {
      log(llSucc, "备份文件夹内的文件有变动");
      if (const TGitResult committed = repo.RunWriteStep(CommitCommand(message), warn); !committed)
        return "把变动的文件备份到本地库失败：" + committed.Output;
      log(llSucc, "把变动的文件备份到本地库完成");
    } else if (waiting > 0) {
      log(llInfo, "备份文件夹内的文件没有变动，但本地备份库中有" + std::to_string(waiting) + "个备份尚未推送到服务器");
    } else if (!unpushed) {
      log(llInfo, "备份文件夹内的文件没有变动，无法确定本地备份库中的备份是否都已推送到服务器，再推送一次");
    } else {
      log(llSucc, "备份文件夹内的文件没有变动，无需备份");
      KeepOnlyWhatIsNeeded(repo, log);
      Finish(*this, repo, staged, log, message, nullptr);
      return "";
    }
    // With someone to tell, the push tells how far it is.
    TPushProgress pushed;
    int shown = 0;
    const TOutputEvent onOutput = [&](std::string_view piece) {
      if (const int percent = pushed.Feed(piece); percent > shown) progress("正在把本地备份库推送到服务器", shown = percent);
    };
    // Named in full, so that a first push that failed (no upstream yet) is made up for here.
    const auto push = [&](const std::string& options, const std::string& refspecs) {
      pushed = {};
      if (progress) progress("正在把本地备份库推送到服务器", shown = 0);
      return repo.RunWriteStep(std::string("git push") + (progress ? " --progress" : "") + options +
                                   " --set-upstream origin " + BackupBranch + refspecs,
                               warn, progress ? onOutput : TOutputEvent());
    };
    // A clean run's trace goes with the backup, atomically: it never lands without it. Refused
    // together (the runs moved on the server, a server without atomic pushes), the backup goes
    // alone and the trace after it.
    const TRunTrace trace = NothingLeftOut(staged) ? AddRunTrace(repo, message) : TRunTrace{};
    const auto pushTraced = [&] { return push(" --atomic", " " + RunTraceRefspec()); };
    // The server dropped old backups by its administrator's rules: the branch follows it, once,
    // and the push goes again as it went.
    bool followTried = false;
    const auto followServer = [&](const TGitResult& refused) {
      if (followTried || refused || !IsRejectedAsBehind(refused.Output)) return false;
      followTried = true;
      const TGitResult followed = FollowRewrittenServer(repo);
      if (followed)
        log(llInfo, "备份服务器按管理员设定的保留规则删除了一些旧备份，本地备份库已跟上服务器");
      else
        warn("没能跟上服务器上的备份分支：" + followed.Output);
      return followed.Succeeded;
    };
    TGitResult pushedBackup = trace.Added ? pushTraced() : TGitResult::Failure("");
    if (trace.Added && followServer(pushedBackup)) pushedBackup = pushTraced();
    const bool traced = trace.Added && pushedBackup.Succeeded;
    if (const TGitResult withdrawn = traced ? TGitResult::Done("") : WithdrawRunTrace(repo, trace); !withdrawn)
      warn("没能撤回本地记下的这次备份的运行记录：" + withdrawn.Output);
    // A server that cannot be reached is not tried twice: the user would wait twice as long.
    if (!traced && (!trace.Added || !IsUnreachableRemote(pushedBackup.Output))) pushedBackup = push("", "");
    if (followServer(pushedBackup)) pushedBackup = push("", "");
    if (!pushedBackup) return PushFailedText + WithoutProgressUpdates(pushedBackup.Output);
    log(llSucc, "把本地备份库推送到服务器完成");
    if (waiting > 0) log(llSucc, "之前没能推送的" + std::to_string(waiting) + "个备份已推送到服务器");
    KeepOnlyWhatIsNeeded(repo, log);
    Finish(*this, repo, staged, log, message, "备份计划完成", traced);
    return "";
  };
  std::string failure = steps();
  // A local step that failed may have met a damaged repository, and so may a push whose git
  // says so (one that met the network or the server did not); git's own check decides.
  const bool pushFailed = failure.starts_with(PushFailedText);
  if (!failure.empty() && !rebuilt && (!pushFailed || LooksLikeDamage(failure))) {
    if (const std::string damage = LocalRepositoryDamage(repo); !damage.empty()) {
      if (!rebuild(FirstProblemLine(damage), failure)) return;
      failure = steps();
    }
  }
  if (!failure.empty()) log(llError, failure);
}

}  // namespace lanqi
