#include "daemon/desk_guard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "backup/plans/backup_age.h"
#include "backup/server/bkup_server.h"
#include "backup/run/daemon_link.h"
#include "backup/store/date_time.h"
#include "core/app_cfg.h"
#include "core/app_errors.h"
#include "core/busy_retry.h"
#include "core/utf8_path.h"
#include "daemon/schedule.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/processes.h"

namespace lanqi {

namespace {

namespace fs = std::filesystem;

constexpr double MillisecondsPerDay = 86400000.0;
// A run that starts this late after its time is a catch-up and says so.
constexpr double CatchUpAfterDays = 60.0 / 86400.0;

// The program that opens the maintainer: beside the daemon, else where the program installs
// itself; empty when neither holds it.
std::string MaintainerProgram() {
  const std::string name = std::string(MaintainerProgramName) + ExeSuffix;
  const fs::path beside = PathFromUtf8(RunningExecutablePath()).parent_path() / PathFromUtf8(name);
  // With an error code, a path that cannot be examined counts as absent instead of throwing.
  std::error_code error;
  for (const fs::path& candidate : {beside, PathFromUtf8(GetAppFolder() + name)})
    if (fs::is_regular_file(candidate, error)) return PathToUtf8(candidate);
  return "";
}

}  // namespace

TDeskGuardSettings DeskGuardSettingsFromEnvironment() {
  TDeskGuardSettings settings;
  if (const char* seconds = std::getenv("LANQI_DESKGUARD_CHECK_SECONDS"); seconds && std::atoi(seconds) > 0)
    settings.MostSleepSeconds = std::atoi(seconds);
  if (const char* seconds = std::getenv("LANQI_DESKGUARD_START_SPREAD_SECONDS"); seconds && std::atoi(seconds) >= 0)
    settings.StartSpreadSeconds = std::atoi(seconds);
  return settings;
}

TDeskGuard::TDeskGuard(TDeskGuardSettings settings)
    : FSettings(settings),
      FStartedAt(FLocalDB.Now()),
      FComputer(ComputerName()),
      FReceiver(DaemonServerId),
      FFirstSeen(FLocalDB.FDataDir),
      FNotifier(DeskGuardDisplayName, [this] { OpenMaintainer(); }),
      FWarnings(FLocalDB, [this](const TDesktopNotice& notice, std::string& whyNot) { return FNotifier.Show(notice, whyNot); }) {}

// The worker uses this object's members, and destroying a joinable std::thread ends the process,
// so it is waited for first.
TDeskGuard::~TDeskGuard() { JoinWorker(); }

void TDeskGuard::JoinWorker() {
  if (FWorker.joinable()) FWorker.join();
}

void TDeskGuard::Log(TLogLevel level, const std::string& text) {
  try {
    FLocalDB.AddBkupLog(DeskGuardLogName, level, text);
  } catch (const EDataFileSetAside& aside) {
    // The log starts anew: the line goes into the new one, after the news.
    Trouble("桌面守卫的数据文件已损坏", aside.what());
    try {
      FLocalDB.AddBkupLog(DeskGuardLogName, level, text);
    } catch (const std::exception&) {
    }
  } catch (const std::exception&) {
    // A log held too long by the other program (or a full disk) loses this line, not the daemon.
  }
}

void TDeskGuard::Trouble(const std::string& title, const std::string& text) {
  std::string whyNot;
  const bool shown = FNotifier.Show({title, text, MaintainerProgram().empty() ? "" : OpenMaintainerAction}, whyNot);
  try {
    FLocalDB.AddBkupLog(DeskGuardLogName, llWarn, text + (shown ? "，已在桌面上提醒用户" : "，无法在桌面上提醒用户：" + whyNot));
  } catch (const std::exception&) {
    // The desktop has it; a log that cannot be written is part of the trouble.
  }
}

void TDeskGuard::TakeOutcomes() {
  const double now = FLocalDB.Now();
  for (const TRunOutcome& outcome : std::exchange(FOutcomes, {})) {
    for (const std::string& aside : outcome.SetAside) Trouble("桌面守卫的数据文件已损坏", aside);
    FRetries.Ended(outcome.User, outcome.Succeeded, now);
    if (outcome.Succeeded) continue;
    const auto next = FRetries.NextTry(outcome.User, now);
    const std::string again = next ? "，桌面守卫将在" + FormatDateTimeMinutes(*next).substr(11) + "再试" : "";
    // A run that could not go through is told on the desktop when it first fails and whenever
    // its reason changes; a failed backup has its reason in the log.
    if (!outcome.Problem.empty() && (FRetries.Failures(outcome.User) == 1 || outcome.Problem != FLastProblem[outcome.User]))
      Trouble("自动备份无法执行：" + outcome.User, "备份计划\"" + outcome.User + "\"的自动备份无法执行：" + outcome.Problem + again);
    else if (outcome.Problem.empty())
      Log(llInfo, "备份计划\"" + outcome.User + "\"的自动备份没有成功" + again);
    FLastProblem[outcome.User] = outcome.Problem;
  }
}

int TDeskGuard::Run() {
  if (IsReceiverRunning(DaemonServerId)) {
    Log(llInfo, "桌面守卫已经在运行，新启动的桌面守卫退出");
    return 0;
  }
  FReceiver.Activate();
  FReceiver.WakeOnTermination();
  Log(llInfo, "桌面守卫已启动，每天按备份计划的时间自动备份");
  while (!TIpcReceiver::TerminationRequested()) {
    long long wait = FSettings.MostSleepSeconds * 1000LL;
    if (!BackupRunning()) {
      JoinWorker();
      TakeOutcomes();
      if (FReplyPending) SendReply();
      if (!FStopped) LookAtPlans(wait);
    }
    const int sleep = static_cast<int>(std::clamp<long long>(wait, 0, FSettings.MostSleepSeconds * 1000LL));
    if (FReceiver.WaitForMessage(sleep)) {
      do HandleMessage(FReceiver.ReadText());
      while (FReceiver.WaitForMessage(0));
    }
  }
  // The system asks the program to end: no new backup; a running one may finish, for a while.
  FStopped = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FSettings.ShutdownWaitSeconds);
  while (BackupRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (BackupRunning()) {
    Log(llWarn, "桌面守卫退出时自动备份还没有结束，备份被中止");
    FReceiver.Deactivate();
    // Ending the process ends the backup's commands with it.
    std::_Exit(0);
  }
  JoinWorker();
  Log(llInfo, "桌面守卫退出");
  return 0;
}

void TDeskGuard::HandleMessage(const std::string& text) {
  if (text == StopAutoBackupRequest) {
    // RunBackups reads this between plans: the current backup finishes, and the rest of the batch
    // is left.
    FStopped = true;
    Log(llInfo, "收到暂停自动备份的请求，自动备份暂停");
    // The answer waits for a running backup to end.
    FReplyPending = true;
    if (!BackupRunning()) SendReply();
  } else if (text == StartAutoBackupRequest) {
    FStopped = false;
    Log(llInfo, "收到恢复自动备份的请求，自动备份恢复");
    FReplyPending = true;
    SendReply();
  } else {
    Log(llWarn, "收到无法识别的消息：" + text);
  }
}

void TDeskGuard::SendReply() {
  // Cleared before sending, so a reply that fails is logged and not repeated.
  FReplyPending = false;
  try {
    TIpcSender reply(DaemonReplyServerId);
    reply.Activate();
    if (!reply.SendText(DaemonOkReply)) Log(llWarn, "自动备份维护没有收下桌面守卫的应答");
  } catch (const std::exception& error) {
    Log(llWarn, std::string("无法应答自动备份维护：") + error.what());
  }
}

void TDeskGuard::LookAtPlans(long long& waitMilliseconds) {
  const double now = FLocalDB.Now();
  try {
    const TBkupPlans plans(FLocalDB, false);
    const auto firstSeen = SeenWithoutSuccess(plans, now);
    auto due = DuePlans(plans, firstSeen, now, waitMilliseconds);
    // A due plan is backed up first: it may be protected again, or give the failure's reason.
    if (!due.empty())
      StartBackups(std::move(due));
    else
      FWarnings.Check(plans, firstSeen, now, BackupWarningDays(TAppConfig(AppConfigFileName(), false)),
                      MaintainerProgram().empty() ? "" : OpenMaintainerAction);
  } catch (const EDataFileSetAside& aside) {
    Trouble("桌面守卫的数据文件已损坏", aside.what());
  } catch (const std::exception& error) {
    const std::string problem = std::string("读取自动备份计划失败：") + error.what();
    // Said once, not at every look.
    if (problem != FLastProblem[""]) Trouble("桌面守卫无法读取备份计划", problem);
    FLastProblem[""] = problem;
  }
}

std::map<std::string, double> TDeskGuard::SeenWithoutSuccess(const TBkupPlans& plans, double now) {
  std::map<std::string, double> seen;
  std::set<std::string> users;
  for (std::size_t i = 0; i < plans.Count(); ++i) {
    const TBkupPlan& plan = plans.Item(i);
    // A plan with a success stays out of users, so KeepOnly forgets when it was first seen.
    if (plan.LastSuccessTime > 0) continue;
    seen[plan.UserName] = FFirstSeen.FirstSeen(plan.UserName, now);
    users.insert(plan.UserName);
  }
  // FirstSeen only notes new names in memory; this call writes the file, so it is made even when
  // users is empty.
  FFirstSeen.KeepOnly(users);
  return seen;
}

std::vector<TDeskGuard::TDuePlan> TDeskGuard::DuePlans(const TBkupPlans& plans,
                                                       const std::map<std::string, double>& firstSeen, double now,
                                                       long long& waitMilliseconds) {
  std::vector<TDuePlan> due;
  for (std::size_t i = 0; i < plans.Count(); ++i) {
    const TBkupPlan& plan = plans.Item(i);
    if (const auto next = FRetries.NextTry(plan.UserName, now)) {
      if (*next <= now) {
        due.push_back({{}, false, true, now});
        due.back().Plan.Assign(plan);
      } else {
        waitMilliseconds = std::min(waitMilliseconds, static_cast<long long>(std::ceil((*next - now) * MillisecondsPerDay)));
      }
      continue;
    }
    std::optional<double> last;
    double seen = now;
    if (plan.LastExecResult != erNotExecuted)
      last = plan.LastExecTime;
    else if (plan.LastSuccessTime > 0)
      last = plan.LastSuccessTime;  // its last results were lost: the last success counts
    else if (const auto entry = firstSeen.find(plan.UserName); entry != firstSeen.end())
      seen = entry->second;
    const double timeOfDay = plan.BkupTime - std::floor(plan.BkupTime);
    if (IsPlanDue(timeOfDay, last, seen, now)) {
      TDuePlan entry{{}, false, false, MostRecentDailyTime(timeOfDay, now)};
      const int delay = StartDelaySeconds(FComputer, plan.UserName, entry.DueAt, FSettings.StartSpreadSeconds);
      if (const double start = PlannedStart(entry.DueAt, FStartedAt, delay); start > now) {
        waitMilliseconds = std::min(waitMilliseconds, static_cast<long long>(std::ceil((start - now) * MillisecondsPerDay)));
        continue;
      }
      entry.Plan.Assign(plan);
      // Late beyond its delay: the computer was off or asleep at the plan's time.
      entry.CatchingUp = now - entry.DueAt - delay / 86400.0 > CatchUpAfterDays;
      due.push_back(std::move(entry));
    } else {
      const double until = (NextDailyTime(timeOfDay, now) - now) * MillisecondsPerDay;
      waitMilliseconds = std::min(waitMilliseconds, static_cast<long long>(std::ceil(until)));
    }
  }
  return due;
}

void TDeskGuard::OpenMaintainer() {
  const std::string program = MaintainerProgram();
  try {
    if (program.empty()) throw EAppError("找不到" + std::string(AppTitle) + "程序");
    StartDetached(program, {OpenMaintainerArgument});
  } catch (const std::exception& error) {
    // The click comes on the notifier's thread: a store of its own, as for the backups.
    TdmLocalDB localDB;
    localDB.AddBkupLog(DeskGuardLogName, llError, std::string("无法打开自动备份维护：") + error.what());
  }
}

void TDeskGuard::StartBackups(std::vector<TDuePlan> plans) {
  // Assigning to a std::thread that is still joinable would end the process.
  JoinWorker();
  // Set before the thread exists; set inside it, the flag could still be false when the main loop
  // next asks.
  FWorkerBusy = true;
  FWorker = std::thread([this, plans = std::move(plans)] {
    RunBackups(plans);
    // Cleared before Wake, or the woken loop could still see a running backup and sleep again with
    // the reply unsent.
    FWorkerBusy = false;
    FReceiver.Wake();
  });
}

void TDeskGuard::RunBackups(const std::vector<TDuePlan>& plans) {
  // A store of its own: this thread's file accesses lock against the main thread's too.
  TdmLocalDB localDB;
  const TBkupServer server = TBkupServer::Read(TAppConfig(AppConfigFileName(), false));
  for (TDuePlan entry : plans) {
    if (FStopped || TIpcReceiver::TerminationRequested()) break;
    TBkupPlan& plan = entry.Plan;
    TRunOutcome outcome;
    outcome.User = plan.UserName;
    bool ended = false;  // the run went through to its recorded result
    // A server busy with the whole office is tried again within the run, each try in the log.
    const TBusyRetryScope busyRetries(BackupRunRetryTime, [&localDB, &plan](const std::string& line) {
      localDB.AddBkupLog(plan.UserName, llWarn, line);
    });
    // A damaged data file is moved aside and the next access starts anew: the run goes again,
    // once for each of the store's files at most.
    for (int attempt = 0; attempt < 4 && !ended && outcome.Problem.empty(); ++attempt) {
      try {
        if (entry.CatchingUp)
          localDB.AddBkupLog(plan.UserName, llInfo, "补做错过的自动备份（本应在" + FormatDateTimeMinutes(entry.DueAt) + "执行）");
        if (entry.Retry) localDB.AddBkupLog(plan.UserName, llInfo, "再次执行今天没有成功的自动备份");
        plan.RunBackup(localDB, server, DeskGuardCommitMessage);
        localDB.SaveBkupResult(plan.UserName, plan.LastExecTime, plan.LastExecResult);
        ended = true;
      } catch (const EDataFileSetAside& aside) {
        outcome.SetAside.push_back(aside.what());
      } catch (const std::exception& error) {
        outcome.Problem = error.what();
      }
    }
    outcome.Succeeded = ended && plan.LastExecResult == erSucceeded;
    if (!ended && outcome.Problem.empty()) outcome.Problem = outcome.SetAside.back();
    FOutcomes.push_back(std::move(outcome));
  }
}

}  // namespace lanqi
