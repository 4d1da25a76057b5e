// The real DeskGuard64 against the private sshd and real git: the daily run, the caught-up run,
// the pause around a manual backup, one instance, ending on SIGTERM; and the maintainer's link.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "backup/run/daemon_link.h"
#include "backup/store/date_time.h"
#include "backup/protocol/shell_quote.h"
#include "core/app_errors.h"
#include "core/utf8_path.h"
#include "daemon/desk_guard.h"
#include "daemon/start_spread.h"
#include "platform/folders.h"
#include "platform/ipc.h"
#include "platform/machine.h"
#include "tests/daemon/desk_guard_fixture.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::DeskGuardTest;
using test::QuickChecks;
using test::Second;
using test::TDaemonProcess;
using test::WaitUntil;

TEST_F(DeskGuardTest, RunsDuePlansAndCatchesUpMissedOnesOnce) {
  const double now = LocalDB->Now();
  auto missed = PlanDueAt("missed", now - 2.0 / 24);  // its time passed two hours ago
  LocalDB->SaveBkupResult("missed", now - 3, erSucceeded);  // and it last ran three days ago
  auto due = PlanDueAt("due", now + 4 * Second);
  SavePlans({missed.get(), due.get()});
  test::WriteFileBytes(missed->BkupPath + "/m.txt", "m");
  test::WriteFileBytes(due->BkupPath + "/d.txt", "d");
  BackupLog();

  TDaemonProcess daemon(QuickChecks);
  ASSERT_TRUE(WaitUntil([&] { return RanSince("missed", now) && RanSince("due", now + 4 * Second); }, 60))
      << AllLogText();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(daemon.Terminate(), 0);
  for (const auto* plan : {missed.get(), due.get()}) {
    EXPECT_EQ(ServerHead(plan->UserName), LocalHead(*plan)) << plan->UserName;
    EXPECT_EQ(ServerCommitCount(plan->UserName), 2) << "one run, however many days were missed";
    EXPECT_EQ(Shell("cd " + ShellQuote(plan->BkupPath) + " && git log -1 --format=%s"), "桌面守卫自动执行的备份\n");
  }
  const std::string log = AllLogText();
  std::cout << "Backup log of a caught-up and a daily run:\n" << log;
  EXPECT_NE(log.find("[信息] missed> 补做错过的自动备份"), std::string::npos) << log;
  EXPECT_NE(log.find("[成功] due> 备份计划完成"), std::string::npos) << log;
  EXPECT_LT(log.find("missed> 备份计划完成"), log.find("due> 开始执行自动备份计划")) << "in plan order, one at a time";
  EXPECT_NE(log.find("[信息] 桌面守卫> 桌面守卫退出"), std::string::npos) << log;
}

TEST_F(DeskGuardTest, PausesAroundAManualBackupAndSeesNewPlans) {
  const double now = LocalDB->Now();
  auto slow = PlanDueAt("slow", now - 60 * Second);
  SavePlans({slow.get()});
  MakeBackupsSlow(*slow);
  TDaemonProcess daemon(QuickChecks);
  TDaemonLink link(*LocalDB, Port, [](const std::string&) { return std::string(); });

  // Stop while the automatic backup runs: the answer comes only once it has ended.
  ASSERT_TRUE(WaitUntil([&] { return AllLogText().find("slow> 开始执行自动备份计划") != std::string::npos; }, 30));
  EXPECT_TRUE(link.StopDaemonThread());
  EXPECT_TRUE(RanSince("slow", now)) << AllLogText();
  const std::string log = AllLogText();
  EXPECT_LT(log.find("slow> 备份计划完成"), log.find("自动备份维护> 收到澜启桌面守卫应答: rsp:OK")) << log;

  // Stopped: a plan saved meanwhile, due since a minute, waits for the start.
  auto added = PlanDueAt("added", now - 60 * Second);
  SavePlans({slow.get(), added.get()});
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_FALSE(RanSince("added", now));
  EXPECT_TRUE(link.StartDaemonThread());
  EXPECT_TRUE(WaitUntil([&] { return RanSince("added", now); }, 30)) << AllLogText();
  EXPECT_EQ(ServerCommitCount("added"), 1) << "nothing changed in its folder";

  // A second daemon leaves at once.
  TDaemonProcess second;
  EXPECT_EQ(second.WaitForExit(10), 0);
  EXPECT_NE(AllLogText().find("桌面守卫已经在运行，新启动的桌面守卫退出"), std::string::npos);
  EXPECT_EQ(daemon.Terminate(), 0);
}

TEST_F(DeskGuardTest, EndingDuringABackupLeavesNothingHalfDone) {
  const double now = LocalDB->Now();
  auto slow = PlanDueAt("ending", now - 60 * Second);
  SavePlans({slow.get()});
  MakeBackupsSlow(*slow);
  TDaemonProcess daemon(QuickChecks);
  ASSERT_TRUE(WaitUntil([&] { return AllLogText().find("ending> 开始执行自动备份计划") != std::string::npos; }, 30));
  EXPECT_EQ(daemon.Terminate(), 0);
  EXPECT_FALSE(fs::exists(PathFromUtf8(slow->BkupPath + "/.git/index.lock")));
  EXPECT_TRUE(DaemonReceiverGone());
  TBkupPlans plans(*LocalDB, false);  // every data file reads whole
  EXPECT_NO_THROW(AllLogText());
  EXPECT_TRUE(RanSince("ending", now)) << "the running backup was let finish";
}

TEST_F(DeskGuardTest, ANewPlanWhoseFirstTimePassedWhileNoDaemonRanIsCaughtUp) {
  const double now = LocalDB->Now();
  auto plan = NewPlan("new", "new");
  ASSERT_TRUE(Check->CheckPlan(plan.get()));
  TakeLog();
  const auto saveDailyTime = [&](double time) {
    plan->BkupTime = time - std::floor(time);
    SavePlans({plan.get()});
  };
  saveDailyTime(now + 0.5);
  test::WriteFileBytes(plan->BkupPath + "/new.txt", "new");
  {
    // The daemon sees the plan, however long it takes to start; then the computer is off
    // across the plan's first daily time, which lies after that.
    TDaemonProcess daemon(QuickChecks);
    const fs::path firstSeen = PathFromUtf8(LocalDB->FDataDir + "/deskguard_first_seen.txt");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(firstSeen); }, 30)) << AllLogText();
    EXPECT_EQ(daemon.Terminate(), 0);
  }
  const double firstTime = LocalDB->Now() + 2 * Second;
  saveDailyTime(firstTime);
  ASSERT_TRUE(WaitUntil([&] { return LocalDB->Now() > firstTime + 2 * Second; }, 30));
  EXPECT_FALSE(RanSince("new", now));
  TDaemonProcess daemon(QuickChecks);
  EXPECT_TRUE(WaitUntil([&] { return RanSince("new", firstTime); }, 60)) << AllLogText();
  EXPECT_EQ(ServerFile("new", "new.txt"), "new");
  EXPECT_EQ(daemon.Terminate(), 0);
}

TEST_F(DeskGuardTest, TheUnchangedProgramBacksUpAPlanDueInAMinuteAfterItsDelay) {
  const double due = LocalDB->Now() + 60 * Second;
  // A user whose start on this computer today lies a little after the plan's time (every
  // desktop's lies up to five minutes after it), so that the wait stays short.
  std::string user;
  int delay = -1;
  for (int k = 0; delay < 10 || delay >= 40; ++k) {
    user = "minute" + std::to_string(k);
    delay = StartDelaySeconds(ComputerName(), user, due, StartSpreadSeconds);
  }
  auto plan = PlanDueAt(user, due);
  SavePlans({plan.get()});
  test::WriteFileBytes(plan->BkupPath + "/later.txt", "later");
  TDaemonProcess daemon;
  ASSERT_TRUE(WaitUntil([&] { return ServerCommitCount(user) == 2; }, 180)) << AllLogText();
  EXPECT_EQ(ServerHead(user), LocalHead(*plan));
  EXPECT_EQ(daemon.Terminate(), 0);
  const TBkupPlans plans(*LocalDB, false);
  EXPECT_GE(plans.FindByUser(user)->LastExecTime, due + (delay - 2) * Second) << "it waited for its delay";
}

class DaemonLinkTest : public DeskGuardTest {
 protected:
  // Plays the daemon in this process: answers each request with the next reply, each after its
  // pause in milliseconds.
  std::thread FakeDaemon(TIpcReceiver& receiver, std::vector<std::pair<std::string, int>> replies) {
    return std::thread([&receiver, replies] {
      for (const auto& [reply, pause] : replies) {
        if (!receiver.WaitForMessage(10000)) return;
        receiver.ReadText();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        TIpcSender out(DaemonReplyServerId);
        out.Activate();
        out.SendText(reply);
      }
    });
  }
};

TEST_F(DaemonLinkTest, RequestsAndRepliesAsTheMaintainerMakesThem) {
  TDaemonLink link(*LocalDB, Port, [](const std::string&) { return std::string(); });
  // No daemon: stopping has nothing to stop, starting fails; nothing is logged.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(link.StopDaemonThread());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_FALSE(link.StartDaemonThread());
  EXPECT_EQ(AllLogText(), "");

  // A receiver that answers in other letters refuses.
  {
    TIpcReceiver fake(DaemonServerId);
    fake.Activate();
    auto thread = FakeDaemon(fake, {{"RSP:OK", 0}});
    EXPECT_FALSE(link.StopDaemonThread());
    thread.join();
  }
  EXPECT_NE(AllLogText().find("[成功] 自动备份维护> 收到澜启桌面守卫应答: RSP:OK"), std::string::npos);
  // A reply later than the wait is the first one the next exchange reads; its own waits.
  {
    link.ReplyWaitMilliseconds = 500;
    TIpcReceiver fake(DaemonServerId);
    fake.Activate();
    auto thread = FakeDaemon(fake, {{"rsp:OK", 1000}, {"rsp:second", 0}, {"rsp:third", 0}});
    EXPECT_FALSE(link.StopDaemonThread()) << "no reply within the wait";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(link.StopDaemonThread()) << "the late reply";
    EXPECT_FALSE(link.StartDaemonThread()) << "the second exchange's own reply";
    thread.join();
    EXPECT_EQ(link.WaitDaemonReply(), "rsp:third") << "still waiting in the queue";
  }

  // The real daemon answers both requests.
  link.ReplyWaitMilliseconds = 60000;
  TDaemonProcess daemon(QuickChecks);
  ASSERT_TRUE(link.DaemonRunning());
  BackupLog();
  EXPECT_TRUE(link.StopDaemonThread());
  EXPECT_TRUE(link.StartDaemonThread());
  const std::string log = AllLogText();
  EXPECT_NE(log.find("[成功] 自动备份维护> 收到澜启桌面守卫应答: rsp:OK\n"), std::string::npos) << log;
  EXPECT_NE(log.find("收到暂停自动备份的请求"), std::string::npos) << log;
  EXPECT_NE(log.find("收到恢复自动备份的请求"), std::string::npos) << log;
}

}  // namespace
}  // namespace lanqi
