// The real DeskGuard64 when its store is damaged or its disk full: it never runs a plan again at
// once (no busy loop), keeps a damaged data file whole under a name of its own and names it on
// the desktop, and says there why a plan cannot run.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "backup/store/dm_localdb.h"
#include "core/utf8_path.h"
#include "tests/daemon/desk_guard_fixture.h"
#include "tests/support/session_bus.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::Second;
using test::TDaemonProcess;
using test::WaitUntil;

// The processor time of the ended processes this test has waited for, with theirs, in seconds.
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class DaemonTroubleTest : public test::DeskGuardTest {
 protected:
  // The daemon run for seconds; the processor time it and what it started took.
  double RunDaemonFor(int seconds) {
    const double before = ChildrenCpuSeconds();
    {
      TDaemonProcess daemon(test::QuickChecksOnBus(Bus.Address()));
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      EXPECT_EQ(daemon.Terminate(), 0);
    }
    return ChildrenCpuSeconds() - before;
  }
  std::vector<fs::path> SetAside(const std::string& name) const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(PathFromUtf8(LocalDB->FDataDir)))
      if (PathToUtf8(entry.path().filename()).starts_with(name + ".damaged-")) found.push_back(entry.path());
    return found;
  }
  std::string NoticeBodies() const {
    std::string bodies;
    for (const auto& notice : Service.Notices()) bodies += notice.Summary + ": " + notice.Body + "\n";
    return bodies;
  }

  test::TPrivateSessionBus Bus;
  test::TRecordingNotificationService Service{Bus.Address()};
};

TEST_F(DaemonTroubleTest, ADamagedDataFileIsKeptAsideNamedAndTheWorkGoesOn) {
  const std::string damaged = std::string("\x07\0\0\0", 4) + "不是数据表";
  struct TCase {
    const char* File;
    bool PlanRuns;      // what is lost does not keep the plan from its run
    const char* After;  // what the warning says comes next
  };
  const TCase cases[] = {
      {"bkup_log.data", true, "备份日志从现在起重新记录"},
      {"bkup_result.data", true, "上次执行结果从现在起重新记录"},
      {"plan.data", false, "需要在自动备份维护中重新建立"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string user = std::string("u") + std::to_string(&c - cases);
    auto plan = PlanDueAt(user, LocalDB->Now() - 60 * Second);
    SavePlans({plan.get()});
    test::WriteFileBytes(plan->BkupPath + "/new.txt", "new");
    const std::string file = LocalDB->FDataDir + "/" + c.File;
    test::WriteFileBytes(file, damaged);

    EXPECT_LT(RunDaemonFor(6), 3.0) << "no busy loop";
    const auto aside = SetAside(c.File);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::ReadFileBytes(aside[0]), damaged) << "kept whole";
    const std::string bodies = NoticeBodies();
    EXPECT_NE(bodies.find("数据文件\"" + PathToUtf8(PathFromUtf8(file)) + "\"已损坏"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find("已改名为\"" + PathToUtf8(aside[0]) + "\"保留"), std::string::npos) << bodies;
    EXPECT_NE(bodies.find(c.After), std::string::npos) << bodies;
    EXPECT_EQ(ServerCommitCount(user), c.PlanRuns ? 2 : 1) << AllLogText();
    fs::remove(aside[0]);
  }
}

// A data folder on a file system of the test's own that is full: every write of the store fails.
TEST_F(DaemonTroubleTest, AFullDiskNeitherSpinsNorGoesQuiet) {
  auto plan = PlanDueAt("full", LocalDB->Now() - 60 * Second);
  SavePlans({plan.get()});
  test::WriteFileBytes(plan->BkupPath + "/new.txt", "new");
  const fs::path data = PathFromUtf8(LocalDB->FDataDir);
  const fs::path stash = Root.Path() / "data-before";
  fs::create_directories(stash);
  for (const auto& entry : fs::directory_iterator(data)) fs::copy(entry.path(), stash / entry.path().filename());
  if (mount("lanqi-test-full", data.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct TUnmount {
    std::string Path;
    ~TUnmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{data.string()};
  for (const auto& entry : fs::directory_iterator(stash)) fs::copy(entry.path(), data / entry.path().filename());
  // Filled to the last block.
  {
    std::ofstream filler(data / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }

  EXPECT_LT(RunDaemonFor(15), 3.0) << "no busy loop";
  EXPECT_EQ(ServerCommitCount("full"), 1) << "the run could not begin";
  const auto notices = Service.Notices();
  ASSERT_EQ(notices.size(), 1u) << NoticeBodies();
  EXPECT_EQ(notices[0].Summary, "自动备份无法执行：full");
  EXPECT_NE(notices[0].Body.find("备份计划\"full\"的自动备份无法执行："), std::string::npos) << notices[0].Body;
  EXPECT_NE(notices[0].Body.find("，桌面守卫将在"), std::string::npos) << notices[0].Body;
}

}  // namespace
}  // namespace lanqi
