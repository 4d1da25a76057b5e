// Installing the daemon from the library: fetched, registered for the session, started once.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "backup/run/daemon_link.h"
#include "core/app_errors.h"
#include "library/dm.h"
#include "platform/folders.h"
#include "platform/ipc.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "tests/daemon/daemon_process.h"
#include "tests/support/library_fixture.h"
#include "tests/support/user_profile.h"
#include "tests/support/wait_until.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

class EnsureDaemonTest : public test::LibraryTest {
 protected:
  test::TUserProfile Profile{Folder.Path()};
  std::unique_ptr<TdmLocalDB> LocalDB;

  void SetUp() override {
    LibraryTest::SetUp();
    LocalDB = std::make_unique<TdmLocalDB>();
  }
  // The daemon the link started from the test's own folder ends, found by its program file.
  void TearDown() override {
    const std::string program = GetAppFolder() + "DeskGuard64";
    if (const long daemon = ProcessRunningProgram(program)) {
      kill(static_cast<pid_t>(daemon), SIGTERM);
      EXPECT_TRUE(test::WaitUntil([daemon] { return !IsProcessRunning(daemon); }, 30));
    }
  }
  TDaemonLink Link() {
    return TDaemonLink(*LocalDB, Port, [this](const std::string& folder) { return DM->FetchDeskGuard(folder); });
  }
  std::vector<std::string> LogTexts() {
    std::vector<std::string> texts;
    for (const auto& [level, text] : Port.LogLines) texts.push_back(text);
    Port.LogLines.clear();
    return texts;
  }
};

TEST_F(EnsureDaemonTest, InstalledFromTheLibraryOnceAndStarted) {
  // Without the daemon in the library the calling command ends after the error line and box,
  // which say why and who can mend it.
  auto link = Link();
  EXPECT_THROW(link.EnsureDaemon(), ESilentAbort);
  const std::string missing = "下载\"澜启桌面守卫\"失败：软件库中没有“澜启桌面守卫发行版”（" + GetWinPlatform() +
                              "）。请管理员发布桌面守卫：用“lanqi-ops --admin”打开软件库维护，按工具栏右侧的按钮，"
                              "或者运行“lanqi-ops --library-publish”。备份计划没有保存。";
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"检测到这台电脑没有运行\"澜启桌面守卫\"，现在安装。", missing}));
  ASSERT_FALSE(Port.Messages.empty());
  EXPECT_EQ(Port.Messages.back().Request.Text, missing);

  // A library that cannot be read: its reason.
  auto refused = TDaemonLink(*LocalDB, Port, [](const std::string&) -> std::string { throw EAppError("无法连接软件库：…"); });
  EXPECT_THROW(refused.EnsureDaemon(), ESilentAbort);
  EXPECT_EQ(Port.Messages.back().Request.Text.rfind("下载\"澜启桌面守卫\"失败：无法连接软件库：…。请管理员", 0), 0u);
  LogTexts();

  DM->PublishFile(DeskGuardEntryName, DESKGUARD_PROGRAM, GetWinPlatform(), "2023-12-06 15:21:28", 1701876088);
  link.EnsureDaemon();
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"检测到这台电脑没有运行\"澜启桌面守卫\"，现在安装。",
                                                  "\"澜启桌面守卫\"已经安装为当前用户的启动项目。"}));
  const std::string program = GetAppFolder() + "DeskGuard64";
  EXPECT_TRUE((fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none);
  const std::string entry = test::ReadFileBytes(Profile.ConfigFolder() / "autostart" / "澜启桌面守卫.desktop");
  EXPECT_NE(entry.find("\nExec=" + program + "\n"), std::string::npos) << entry;
  EXPECT_TRUE(link.DaemonRunning());

  // Running: nothing more happens.
  link.EnsureDaemon();
  EXPECT_TRUE(LogTexts().empty());
}

}  // namespace
}  // namespace lanqi
