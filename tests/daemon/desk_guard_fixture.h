// The real DeskGuard64 against the private sshd and real git: plans due at a chosen moment, what
// the daemon recorded, and the backup log.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/protocol/shell_quote.h"
#include "backup/run/daemon_link.h"
#include "platform/ipc.h"
#include "tests/backup_ssh/backup_server_fixture.h"
#include "tests/daemon/daemon_process.h"

namespace lanqi::test {

inline constexpr double Second = 1.0 / 86400;
// Due runs start at once: the office's spread of starts would make every test wait minutes.
inline const std::vector<std::string> QuickChecks = {"LANQI_DESKGUARD_CHECK_SECONDS=1", "LANQI_DESKGUARD_START_SPREAD_SECONDS=0"};
// QuickChecks, for a daemon of the session whose bus is at busAddress.
inline std::vector<std::string> QuickChecksOnBus(const std::string& busAddress) {
  std::vector<std::string> environment = QuickChecks;
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
  return environment;
}

class DeskGuardTest : public BackupServerTest {
 protected:
  // A plan that is backed up and in step, due at its time of day at (a date-time), with a last
  // run recorded half a day before.
  std::unique_ptr<TBkupPlan> PlanDueAt(const std::string& user, double at) {
    auto plan = NewPlan(user, user);
    EXPECT_TRUE(Check->CheckPlan(plan.get())) << user;
    TakeLog();
    plan->BkupTime = at - std::floor(at);
    LocalDB->SaveBkupResult(user, at - 0.5, erSucceeded);
    return plan;
  }
  void SavePlans(const std::vector<const TBkupPlan*>& list) {
    TBkupPlans plans(*LocalDB, false);
    for (const auto* plan : list) {
      auto copy = std::make_unique<TBkupPlan>();
      copy->Assign(*plan);
      plans.Add(std::move(copy));
    }
    plans.Save();
  }
  // The last run recorded for user after the moment since, if any.
  bool RanSince(const std::string& user, double since) {
    TBkupPlans plans(*LocalDB, false);
    const TBkupPlan* plan = plans.FindByUser(user);
    return plan && plan->LastExecResult != erNotExecuted && plan->LastExecTime >= since;
  }
  std::string AllLogText() {
    std::vector<std::string> lines;
    LocalDB->ReadBkupLogLines(lines);
    std::string all;
    for (const auto& line : lines) all += line.substr(line.find(" [") + 1) + "\n";
    return all;
  }
  // Nothing of the daemon's receiver outlives it: no receiver of its name, and on POSIX no socket
  // file (a Windows receiver is a window, which goes with its process).
  bool DaemonReceiverGone() {
    if (IsReceiverRunning(DaemonServerId)) return false;
#ifdef _WIN32
    return true;
#else
    return std::filesystem::is_empty(Root.Path() / "runtime" / MsgWindowClassName);
#endif
  }
  // The work folder's next git add waits a few seconds in a clean filter: a backup that runs a while.
  void MakeBackupsSlow(const TBkupPlan& plan) {
    WriteFileBytes(plan.BkupPath + "/.git/info/attributes", "slow.txt filter=slow\n");
    Shell("cd " + ShellQuote(plan.BkupPath) + " && git config filter.slow.clean 'sleep 3; cat'");
    WriteFileBytes(plan.BkupPath + "/slow.txt", std::to_string(LocalDB->Now()));
  }
};

}  // namespace lanqi::test
