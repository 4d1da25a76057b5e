// The real relay_start replacing real files: only after its starter has ended and nothing runs
// the target, whole, with the target's execute bits, then starting it; else nothing changes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/app_def.h"
#include "platform/processes.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Each test runs its own copy of the tool in a temporary folder. The log is read from beside that
// copy, so entries of other tests cannot satisfy a search.
class RelayStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Folder / "tool");
    fs::copy_file(RELAY_PROGRAM, Tool);
    WriteFileBytes(Folder / "old", "#!/bin/sh\necho old\n");
    // Owner everything, group read and execute, others nothing (0750): a pattern that can be
    // recognised again on a replaced file.
    fs::permissions(Folder / "old", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  // Runs the tool from a shell that ends at once, as the program being upgraded does.
  std::string RunFromAnEndingStarter(const std::vector<std::string>& arguments) {
    std::string output;
    // The shell receives the tool as $0 and its arguments as $@, so paths need no quoting. It
    // starts the tool in the background and lives another 0.3 seconds, so the tool first meets a
    // living starter and then sees it end.
    std::vector<std::string> shell{"-c", "\"$0\" \"$@\" & sleep 0.3", Tool.string()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    RunProgram("/bin/sh", shell, "", TStandardError::Merge, output);
    return output;
  }
  // A tool that has not logged yet gives an empty text instead of a failed read.
  std::string Log() { return fs::exists(Folder / "tool" / "relay_start.log") ? ReadFileBytes(Folder / "tool" / "relay_start.log") : ""; }

  test::TTempFolder Folder;
  // Must stay below Folder: members are initialised in the order of their declaration, and this
  // path is built from it.
  const fs::path Tool = Folder / "tool" / "relay_start";
};

TEST_F(RelayStartTest, ReplacesTheTargetWholeOnceItsStarterHasEndedAndStartsIt) {
  const std::string marker = (Folder / "new-program-ran").string();
  // The new program leaves a marker file, which is the proof that it was really started and not
  // just copied.
  WriteFileBytes(Folder / "new", "#!/bin/sh\ntouch '" + marker + "'\n");
  fs::copy_file(Folder / "old", Folder / "target", fs::copy_options::copy_symlinks);
  fs::permissions(Folder / "target", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  RunFromAnEndingStarter({(Folder / "new").string(), (Folder / "target").string()});
  // The tool works on after its starter is gone, so the marker is polled for up to 50 * 100 ms = 5
  // seconds.
  for (int i = 0; i < 50 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fs::exists(marker)) << "the new program was started\n" << Log();
  EXPECT_EQ(ReadFileBytes(Folder / "target"), ReadFileBytes(Folder / "new"));
  const auto perms = fs::status(Folder / "target").permissions();
  // Group may execute and others may not, as on the 0750 target before.
  EXPECT_NE(perms & fs::perms::group_exec, fs::perms::none) << "the old target's execute bits";
  EXPECT_EQ(perms & fs::perms::others_exec, fs::perms::none);
  // The intermediate file beside the target must not be left over.
  EXPECT_FALSE(fs::exists(Folder / "target.relay-new"));
  EXPECT_NE(Log().find("已经启动新程序，升级完成"), std::string::npos) << Log();
  std::cout << "relay_start.log:\n" << Log();
}

TEST_F(RelayStartTest, StartedDetachedItWaitsForTheProgramThatNamedItself) {
  // As the launcher does: names itself in the environment, starts the tool detached, runs on a
  // while (its own file being the target) and only then ends.
  const std::string marker = (Folder / "upgraded-ran").string();
  WriteFileBytes(Folder / "new", "#!/bin/sh\ntouch '" + marker + "'\n");
  // A real binary is used so that the running process executes the very file that is to be
  // replaced.
  fs::copy_file("/bin/sleep", Folder / "program");
  const pid_t launcher = fork();
  if (launcher == 0) {
    // The child names its own process id. execl below keeps that id, so the name then stands for
    // the running copy of sleep.
    setenv(RelayStarterVariable, std::to_string(getpid()).c_str(), 1);
    StartDetached(Tool.string(), {(Folder / "new").string(), (Folder / "program").string()});
    const std::string program = (Folder / "program").string();
    execl(program.c_str(), program.c_str(), "1", nullptr);
    // Reached only if execl fails. _exit ends the child without running the exit handlers
    // inherited from the test program.
    _exit(127);
  }
  // Half a second falls inside the one second that the program sleeps, so the target is looked at
  // while it is still in use.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Compared with == inside EXPECT_FALSE, so a failure does not print whole binaries.
  EXPECT_FALSE(ReadFileBytes(Folder / "program") == ReadFileBytes(Folder / "new")) << "not while it runs";
  // Collects the child, which would otherwise remain as a zombie under its process id.
  waitpid(launcher, nullptr, 0);
  for (int i = 0; i < 50 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(ReadFileBytes(Folder / "program") == ReadFileBytes(Folder / "new")) << Log();
  EXPECT_TRUE(fs::exists(marker)) << "the new program runs";
}

TEST_F(RelayStartTest, GivesUpAndLeavesEverythingAsItWas) {
  // Cuts the tool's waiting to one second, well below the five seconds the busy target runs
  // further down.
  test::TEnvGuard shortWait("LANQI_RELAY_WAIT_SECONDS", "1");
  std::string output;
  // Wrong arguments.
  const TProcessResult usage = RunProgram(Tool.string(), {"only-one"}, "", TStandardError::Merge, output);
  // Exited together with a code other than 0 means that the tool refused by itself and was not
  // ended by a signal.
  EXPECT_TRUE(usage.Exited && usage.ExitCode != 0);
  EXPECT_NE(output.find("用法：relay_start"), std::string::npos) << output;
  EXPECT_NE(Log().find("参数不对"), std::string::npos);

  // A missing or empty new program.
  WriteFileBytes(Folder / "empty", "");
  for (const char* source : {"missing", "empty"}) {
    const TProcessResult missing =
        RunProgram(Tool.string(), {(Folder / source).string(), (Folder / "old").string()}, "", TStandardError::Merge, output);
    EXPECT_TRUE(missing.Exited && missing.ExitCode != 0) << source;
  }
  EXPECT_NE(Log().find("不存在或是空的"), std::string::npos) << Log();

  // A target still running past the bound (and a starter that does not end).
  fs::copy_file("/bin/sleep", Folder / "running");
  std::thread runner([&] {
    std::string ignored;
    RunProgram((Folder / "running").string(), {"5"}, "", TStandardError::Merge, ignored);
  });
  // Gives the thread time to start the program, so the tool finds its target in use.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  WriteFileBytes(Folder / "new", "new program");
  const auto before = ReadFileBytes(Folder / "running");
  // Run directly from the test, so the starter is this process, which outlives the wait, and the
  // target stays busy as well.
  const TProcessResult busy =
      RunProgram(Tool.string(), {(Folder / "new").string(), (Folder / "running").string()}, "", TStandardError::Merge, output);
  // Joined before the checks: a thread that is still joinable when it is destroyed ends the whole
  // program.
  runner.join();
  EXPECT_TRUE(busy.Exited && busy.ExitCode != 0);
  EXPECT_TRUE(ReadFileBytes(Folder / "running") == before);
  EXPECT_NE(Log().find("仍在运行"), std::string::npos) << Log();
  // old was the target of both attempts with an unusable source and must have kept its content.
  EXPECT_EQ(ReadFileBytes(Folder / "old"), "#!/bin/sh\necho old\n");
}

}  // namespace
}  // namespace lanqi
