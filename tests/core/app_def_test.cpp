/*
 * Checks the program's fixed names and the places where it keeps its data. The folders are worked
 * out from the environment on each call, first XDG_DATA_HOME, then HOME, then the folder of the
 * executable, so the tests steer them with environment guards. Asking for the program's folder and
 * creating it are separate steps, and failing to create it must not stop the program.
 */
#include <gtest/gtest.h>

#include "core/app_def.h"
#include "platform/folders.h"
#include "core/utf8_path.h"
#include "platform/machine.h"
#include "tests/support/app_data_home.h"
#include "tests/support/env_guard.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

using test::TEnvGuard;
using test::TTempFolder;

TEST(AppDefTest, NamesAndTexts) {
  EXPECT_EQ(GetAdminEditionName(), "澜启运维助手管理员版");
  EXPECT_EQ(GetLiteEditionName(), "澜启运维助手轻量版");
  EXPECT_STREQ(LogLevelNames[llWarn], "警告");
  EXPECT_STREQ(ExecResultNames[erNotExecuted], "尚未执行");
}

TEST(AppDefTest, FoldersLieBelowTheLocalAppDataFolder) {
  TTempFolder folder;
  const std::string base = folder.Path().string();
  test::TAppDataHome dataHome(folder.Path());
  const auto below = [&](std::initializer_list<const char*> levels) {
    std::string path = base;
    // The delimiter goes before each level, so an empty last level yields the trailing delimiter
    // that the folder functions return.
    for (const char* level : levels) path += PathDelim + std::string(level);
    return path;
  };
  EXPECT_EQ(GetAppFolder(), below({"澜启精工有限公司", "澜启智造平台", "运维助手", ""}));
  EXPECT_EQ(GetProductFamilyFolder(), below({"澜启精工有限公司", "澜启智造平台", ""}));
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(below({"澜启精工有限公司"})))) << "asking for a folder creates nothing";

  InitAppFolders();
  EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(GetAppFolder())));
  EXPECT_EQ(GetDBClientLibraryPath(), below({"澜启精工有限公司", "澜启智造平台", "DBClient", "libmysql32.dll"}));
  EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(below({"澜启精工有限公司", "澜启智造平台", "DBClient"}))));
}

TEST(AppDefTest, FallsBackToHomeThenToTheExecutableFolder) {
  // A relative path in this variable is invalid under the XDG rules and must be passed over, which
  // leaves HOME to decide.
  TEnvGuard dataHome("XDG_DATA_HOME", "relative/ignored");
  {
    TEnvGuard home("HOME", "/home/u");
    EXPECT_EQ(GetAppFolder(), "/home/u/.local/share/澜启精工有限公司/澜启智造平台/运维助手/");
  }
  TEnvGuard noHome("HOME", std::nullopt);
  std::string exeFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  // In this last resort no company or product levels are added, so both functions return the same
  // folder.
  EXPECT_EQ(GetAppFolder(), exeFolder);
  EXPECT_EQ(GetProductFamilyFolder(), exeFolder);
}

TEST(AppDefTest, FolderCreationFailureDoesNotThrow) {
  TTempFolder folder;
  test::WriteFileBytes(folder / "file", "x");
  // A plain file stands where the data folder should be, so no folder can be created below it,
  // whatever rights the test runs with.
  test::TAppDataHome dataHome(folder / "file");
  EXPECT_NO_THROW(InitAppFolders());
  EXPECT_FALSE(ForceDirectories(GetAppFolder()));
  EXPECT_NO_THROW(GetDBClientLibraryPath());
}

}  // namespace
}  // namespace lanqi
