// 桌面守卫: runs every backup plan of this computer once a day at its time, catches up the runs it
// missed, pauses its automatic backups while the maintainer runs one by hand, and warns the user
// of a plan that has gone too long without a successful backup.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup/plans/bkup_plan.h"
#include "backup/store/first_seen.h"
#include "backup/store/dm_localdb.h"
#include "daemon/plan_warnings.h"
#include "daemon/run_retries.h"
#include "daemon/start_spread.h"
#include "platform/desktop_notice.h"
#include "platform/ipc.h"

namespace lanqi {

struct TDeskGuardSettings {
  // The longest sleep between two looks at the plans: a plan saved meanwhile is seen this late.
  int MostSleepSeconds = 60;
  // How long a running backup may go on after the system asked the daemon to end.
  int ShutdownWaitSeconds = 30;
  // The longest delay of a due run's start after its time (or after the daemon started).
  int StartSpreadSeconds = lanqi::StartSpreadSeconds;
};

// The settings, with LANQI_DESKGUARD_CHECK_SECONDS for the longest sleep and
// LANQI_DESKGUARD_START_SPREAD_SECONDS for the start's spread (tests only).
TDeskGuardSettings DeskGuardSettingsFromEnvironment();

// The commit message of the daemon's backups.
inline constexpr const char* DeskGuardCommitMessage = "桌面守卫自动执行的备份";
// The user name of the daemon's own lines in the backup log.
inline constexpr const char* DeskGuardLogName = "桌面守卫";
// How the daemon names itself to the desktop, and the action its warnings offer.
inline constexpr const char* DeskGuardDisplayName = "澜启桌面守卫";
inline constexpr const char* OpenMaintainerAction = "打开自动备份维护";

class TDeskGuard {
 public:
  explicit TDeskGuard(TDeskGuardSettings settings);
  ~TDeskGuard();
  TDeskGuard(const TDeskGuard&) = delete;
  TDeskGuard& operator=(const TDeskGuard&) = delete;

  // Runs until the system asks the program to end; the exit code.
  int Run();

 private:
  struct TDuePlan {
    TBkupPlan Plan;
    bool CatchingUp = false;
    bool Retry = false;  // a try again after a failed or unfinished run today
    double DueAt = 0;
  };
  // How a plan's run on the worker ended, for the main thread once the worker is done.
  struct TRunOutcome {
    std::string User;
    bool Succeeded = false;
    std::string Problem;                // why the run could not go through, when it could not
    std::vector<std::string> SetAside;  // the data files found damaged and moved aside meanwhile
  };

  void Log(TLogLevel level, const std::string& text);
  // Tells the user on the desktop (and in the log, when it can be written) of what keeps the
  // daemon from its work.
  void Trouble(const std::string& title, const std::string& text);
  // The retries and warnings of the runs the worker has finished.
  void TakeOutcomes();
  void HandleMessage(const std::string& text);
  void SendReply();
  // Starts the plans due now, or else warns of those too long without a successful backup;
  // lowers waitMilliseconds to the wait until the next plan falls due.
  void LookAtPlans(long long& waitMilliseconds);
  // When the daemon first saw each plan without a known success (the others are forgotten).
  std::map<std::string, double> SeenWithoutSuccess(const TBkupPlans& plans, double now);
  // The plans due now in plan order.
  std::vector<TDuePlan> DuePlans(const TBkupPlans& plans, const std::map<std::string, double>& firstSeen, double now,
                                 long long& waitMilliseconds);
  void OpenMaintainer();
  void StartBackups(std::vector<TDuePlan> plans);
  void RunBackups(const std::vector<TDuePlan>& plans);
  bool BackupRunning() const { return FWorkerBusy; }
  void JoinWorker();

  TDeskGuardSettings FSettings;
  TdmLocalDB FLocalDB;
  const double FStartedAt;
  const std::string FComputer;
  TIpcReceiver FReceiver;
  std::atomic<bool> FStopped = false;
  std::atomic<bool> FWorkerBusy = false;
  bool FReplyPending = false;
  std::thread FWorker;
  std::vector<TRunOutcome> FOutcomes;  // written by the worker, read after it is joined
  TRunRetries FRetries;
  std::map<std::string, std::string> FLastProblem;  // a plan's last reason its run could not go through
  TFirstSeenPlans FFirstSeen;
  TDesktopNotifier FNotifier;
  TPlanWarnings FWarnings;
};

}  // namespace lanqi
