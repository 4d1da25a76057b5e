#include "daemon/desk_guard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "backup/bkup_server.h"
#include "backup/daemon_link.h"
#include "backup/date_time.h"
#include "core/app_cfg.h"
#include "daemon/schedule.h"
#include "platform/folders.h"
#include "platform/machine.h"

namespace lanqi {

namespace {

constexpr double MillisecondsPerDay = 86400000.0;
// A run that starts this late after its time is a catch-up and says so.
constexpr double CatchUpAfterDays = 60.0 / 86400.0;

}  // namespace

TDeskGuardSettings DeskGuardSettingsFromEnvironment() {
  TDeskGuardSettings settings;
  if (const char* seconds = std::getenv("LANQI_DESKGUARD_CHECK_SECONDS"); seconds && std::atoi(seconds) > 0)
    settings.MostSleepSeconds = std::atoi(seconds);
  return settings;
}

TDeskGuard::TDeskGuard(TDeskGuardSettings settings)
    : FSettings(settings), FReceiver(DaemonServerId), FFirstSeen(FLocalDB.FDataDir) {}

TDeskGuard::~TDeskGuard() { JoinWorker(); }

void TDeskGuard::JoinWorker() {
  if (FWorker.joinable()) FWorker.join();
}

void TDeskGuard::Log(TLogLevel level, const std::string& text) {
  try {
    FLocalDB.AddBkupLog(DeskGuardLogName, level, text);
  } catch (const std::exception&) {
    // A log held too long by the other program loses this line, not the daemon.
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
      if (FReplyPending) SendReply();
      if (!FStopped) {
        auto due = DuePlans(wait);
        if (!due.empty()) StartBackups(std::move(due));
      }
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
  FReplyPending = false;
  try {
    TIpcSender reply(DaemonReplyServerId);
    reply.Activate();
    if (!reply.SendText(DaemonOkReply)) Log(llWarn, "自动备份维护没有收下桌面守卫的应答");
  } catch (const std::exception& error) {
    Log(llWarn, std::string("无法应答自动备份维护：") + error.what());
  }
}

std::vector<TDeskGuard::TDuePlan> TDeskGuard::DuePlans(long long& waitMilliseconds) {
  std::vector<TDuePlan> due;
  const double now = FLocalDB.Now();
  try {
    TBkupPlans plans(FLocalDB, false);
    std::set<std::string> neverRun;
    for (std::size_t i = 0; i < plans.Count(); ++i) {
      const TBkupPlan& plan = plans.Item(i);
      std::optional<double> last;
      double firstSeen = now;
      if (plan.LastExecResult != erNotExecuted) {
        last = plan.LastExecTime;
      } else {
        neverRun.insert(plan.UserName);
        firstSeen = FFirstSeen.FirstSeen(plan.UserName, now);
      }
      const double timeOfDay = plan.BkupTime - std::floor(plan.BkupTime);
      if (IsPlanDue(timeOfDay, last, firstSeen, now)) {
        TDuePlan entry{{}, false, MostRecentDailyTime(timeOfDay, now)};
        entry.Plan.Assign(plan);
        entry.CatchingUp = now - entry.DueAt > CatchUpAfterDays;
        due.push_back(std::move(entry));
      } else {
        const double until = (NextDailyTime(timeOfDay, now) - now) * MillisecondsPerDay;
        waitMilliseconds = std::min(waitMilliseconds, static_cast<long long>(std::ceil(until)));
      }
    }
    FFirstSeen.KeepOnly(neverRun);
  } catch (const std::exception& error) {
    Log(llError, std::string("读取自动备份计划失败：") + error.what());
  }
  return due;
}

void TDeskGuard::StartBackups(std::vector<TDuePlan> plans) {
  JoinWorker();
  FWorkerBusy = true;
  FWorker = std::thread([this, plans = std::move(plans)] {
    RunBackups(plans);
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
    try {
      if (entry.CatchingUp)
        localDB.AddBkupLog(plan.UserName, llInfo, "补做错过的自动备份（本应在" + FormatDateTimeMinutes(entry.DueAt) + "执行）");
      plan.RunBackup(localDB, server, DeskGuardCommitMessage);
      localDB.SaveBkupResult(plan.UserName, plan.LastExecTime, plan.LastExecResult);
    } catch (const std::exception& error) {
      Log(llError, "\"" + plan.UserName + "\"的自动备份失败：" + error.what());
    }
  }
}

}  // namespace lanqi
