// The real DeskGuard64 warning of a plan that has gone too long without a successful backup:
// shown by a notification service of the test's own on a private session bus, once a day, until
// the plan is backed up again; without a bus only in the backup log; its action opens the
// maintainer when the notification service, and nobody else, says it was clicked.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "backup/run/daemon_link.h"
#include "backup/run/manual_backup.h"
#include "tests/daemon/desk_guard_fixture.h"
#include "tests/support/session_bus.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::QuickChecks;
using test::Second;
using test::TDaemonProcess;
using test::WaitUntil;

constexpr const char* WarningLine = "[警告] 桌面守卫> 备份计划";

class PlanWarningTest : public test::DeskGuardTest {
 protected:
  // A plan in step with the server whose last success lies days back and whose folder has gone
  // away since; it is due at once, so the daemon's first look runs it, the run fails and the log
  // says why before any warning.
  std::unique_ptr<TBkupPlan> FailingPlan(const std::string& user, double days) {
    const double now = LocalDB->Now();
    auto plan = PlanDueAt(user, now - Second);
    LocalDB->SaveBkupResult(user, now - days, erSucceeded);
    SavePlans({plan.get()});
    fs::rename(plan->BkupPath, plan->BkupPath + ".away");
    return plan;
  }
  static std::vector<std::string> WithBus(const test::TPrivateSessionBus& bus) {
    return test::QuickChecksOnBus(bus.Address());
  }
  std::size_t Count(const std::string& text) {
    const std::string log = AllLogText();
    std::size_t count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  std::string WarnedFile() { return LocalDB->FDataDir + "/deskguard_warned.txt"; }
  // The daemon's record of its last warnings, moved a day back: as if they were given yesterday.
  void WarnedYesterday() {
    std::istringstream lines(test::ReadFileBytes(WarnedFile()));
    std::string moved;
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      moved += std::to_string(std::stod(line.substr(0, tab)) - 1) + line.substr(tab) + "\n";
    }
    test::WriteFileBytes(WarnedFile(), moved);
  }
  // A daemon started and given a few wake-ups (one a second) after its start line.
  void RunDaemonAWhile(const std::vector<std::string>& environment) {
    const std::size_t starts = Count("桌面守卫已启动");
    TDaemonProcess daemon(environment);
    ASSERT_TRUE(WaitUntil([&] { return Count("桌面守卫已启动") > starts; }, 30));
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(daemon.Terminate(), 0);
  }
};

TEST_F(PlanWarningTest, WarnsOnceADayUntilThePlanIsBackedUpAgain) {
  test::TPrivateSessionBus bus;
  test::TRecordingNotificationService service(bus.Address());
  auto plan = FailingPlan("张 三", 4);
  {
    TDaemonProcess daemon(WithBus(bus));
    ASSERT_TRUE(WaitUntil([&] { return !service.Notices().empty(); }, 60)) << AllLogText();
    std::this_thread::sleep_for(std::chrono::seconds(4));  // more wake-ups the same day
    EXPECT_EQ(daemon.Terminate(), 0);
  }
  RunDaemonAWhile(WithBus(bus));  // and a restart of the daemon
  const auto notices = service.Notices();
  ASSERT_EQ(notices.size(), 1u) << AllLogText();
  EXPECT_EQ(notices[0].AppName, "澜启桌面守卫");
  EXPECT_EQ(notices[0].Summary, "已经4天没有成功备份：张 三");
  EXPECT_NE(notices[0].Body.find("备份计划\"张 三\"（" + plan->BkupPath + "）已经4天没有成功备份，上次成功备份在"),
            std::string::npos)
      << notices[0].Body;
  EXPECT_NE(notices[0].Body.find("最近一次失败：检查变动的文件失败：备份文件夹\"" + plan->BkupPath + "\"不存在"),
            std::string::npos)
      << notices[0].Body;
  EXPECT_EQ(notices[0].Actions, (std::vector<std::string>{"default", "打开自动备份维护", "open", "打开自动备份维护"}));
  const std::string log = AllLogText();
  std::cout << "The backup log of a plan four days without a backup:\n" << log;
  EXPECT_EQ(Count(WarningLine), 1u) << log;
  EXPECT_NE(log.find("备份计划\"张 三\"已经4天没有成功备份（上次成功备份在"), std::string::npos) << log;
  EXPECT_NE(log.find("不存在（它所在的磁盘没有连接？）），已在桌面上提醒用户"), std::string::npos) << log;

  // The next day it warns again.
  WarnedYesterday();
  {
    TDaemonProcess daemon(WithBus(bus));
    EXPECT_TRUE(WaitUntil([&] { return service.Notices().size() == 2; }, 30)) << AllLogText();
    EXPECT_EQ(daemon.Terminate(), 0);
  }

  // Backed up again, by hand while the daemon runs: the warnings stop, also on the days after.
  fs::rename(plan->BkupPath + ".away", plan->BkupPath);
  TDaemonProcess daemon(WithBus(bus));
  TDaemonLink link(*LocalDB, Port, [](const std::string&) { return std::string(); });
  TBkupPlans plans(*LocalDB, false);
  ASSERT_TRUE(RunManualBackup(link, *LocalDB, *plans.FindByUser("张 三"), TBkupServer::Read(*Config), "手动", {}));
  EXPECT_EQ(ServerHead("张 三"), LocalHead(*plan));
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(WarnedFile()); }, 30)) << "the plan's last warning is forgotten";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(daemon.Terminate(), 0);
  EXPECT_EQ(service.Notices().size(), 2u) << AllLogText();
  EXPECT_EQ(Count(WarningLine), 2u);
}

TEST_F(PlanWarningTest, WithoutASessionBusTheLogLineAlone) {
  FailingPlan("lisi", 5);
  std::vector<std::string> environment = QuickChecks;
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=");
  environment.push_back("XDG_RUNTIME_DIR=" + (Root.Path() / "no-bus").string());
  RunDaemonAWhile(environment);
  ASSERT_TRUE(WaitUntil([&] { return Count(WarningLine) > 0; }, 1)) << AllLogText();
  EXPECT_EQ(Count(WarningLine), 1u);
  EXPECT_EQ(Count("备份计划\"lisi\"已经5天没有成功备份"), 1u);
  EXPECT_EQ(Count("，无法在桌面上提醒用户：这个会话没有D-Bus会话总线"), 1u) << AllLogText();
}

// The processes that run the given program with the given argument.
std::vector<pid_t> ProcessesRunning(const fs::path& program, const std::string& argument) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    std::string first, second;
    if (std::getline(file, first, '\0') && std::getline(file, second, '\0') && first == program.string() &&
        second == argument)
      found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

TEST_F(PlanWarningTest, ItsActionOpensTheMaintainerWhenTheNotificationServiceSaysSo) {
  test::TPrivateSessionBus bus;
  test::TRecordingNotificationService service(bus.Address());
  FailingPlan("wangwu", 4);
  std::vector<std::string> environment = WithBus(bus);
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  TDaemonProcess daemon(environment);
  ASSERT_TRUE(WaitUntil([&] { return !service.Notices().empty(); }, 60)) << AllLogText();
  const std::uint32_t id = service.Notices()[0].Id;
  const fs::path maintainer = fs::path(DESKGUARD_PROGRAM).parent_path() / MaintainerProgramName;

  test::SendForeignActionInvoked(bus.Address(), id, "default");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(ProcessesRunning(maintainer, OpenMaintainerArgument).empty()) << "a click claimed by another program";

  service.InvokeAction(id, "open");
  EXPECT_TRUE(WaitUntil([&] { return !ProcessesRunning(maintainer, OpenMaintainerArgument).empty(); }, 30));
  for (const pid_t pid : ProcessesRunning(maintainer, OpenMaintainerArgument)) kill(pid, SIGKILL);
  EXPECT_EQ(daemon.Terminate(), 0);
}

}  // namespace
}  // namespace lanqi
