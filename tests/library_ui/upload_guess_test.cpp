/*
 * Runs tables of file names and command lines through GuessUploadInfo and HasAdminOption and
 * compares each result with the expected one.
 */
#include <gtest/gtest.h>

#include "library_ui/admin_option.h"
#include "library_ui/upload_guess.h"

namespace lanqi {
namespace {

TEST(GuessUploadInfoTest, NameVersionAndPlatformFromTheFileName) {
  struct TCase {
    const char* File;
    const char* Name;
    std::int64_t Main, Sub, Rev;
    int Platform;
  };
  // The first three runs of digits become the version, wherever they stand: 7z2301-x64 gives 7,
  // 2301, 64, and the 64 in Git-2.39.2-64-bit comes fourth and is dropped. Missing numbers are 0,
  // and 99999999999 is held at 2147483647. The name stops at the first dash or at a version mark
  // such as "_v3".
  const TCase cases[] = {
      {"/home/u/Git-2.39.2-64-bit.exe", "Git", 2, 39, 2, 0},
      {"putty-0.78-installer.zip", "putty", 0, 78, 0, 1},
      {"code_1.85.1-1702462158_amd64.deb", "code_1.85.1", 1, 85, 1, 2},
      {"setup.exe", "setup", 0, 0, 0, 1},
      {"TOOL.RPM", "TOOL", 0, 0, 0, 3},
      {"C:\\soft\\7z2301-x64.exe", "7z2301", 7, 2301, 64, 0},
      {"tool_v3.exe", "tool", 3, 0, 0, 1},
      {"app.v1.2.tar.gz", "app", 1, 2, 0, 1},
      {"-lead.exe", "", 0, 0, 0, 1},
      {"big-99999999999-1.exe", "big", 2147483647, 1, 0, 1},
      {"noext", "noext", 0, 0, 0, 1},
      {"补丁-1.2.deb", "补丁", 1, 2, 0, 2},
  };
  for (const auto& c : cases) {
    TUploadGuess guess = GuessUploadInfo(c.File);
    EXPECT_EQ(guess.Name, c.Name) << c.File;
    EXPECT_EQ(guess.MainVer, c.Main) << c.File;
    EXPECT_EQ(guess.SubVer, c.Sub) << c.File;
    EXPECT_EQ(guess.Rev, c.Rev) << c.File;
    EXPECT_EQ(guess.PlatformIndex, c.Platform) << c.File;
  }
}

TEST(HasAdminOptionTest, DashOrDoubleDashAdminInAnyCase) {
  // A value is accepted only after the double dash, and its content does not count: "--Admin=no"
  // still switches the option on.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"prog"}, false},          {{"prog", "-admin"}, true},       {{"prog", "--ADMIN"}, true},
      {{"prog", "--Admin=no"}, true}, {{"prog", "-admin=x"}, false}, {{"prog", "admin"}, false},
      {{"prog", "--administrator"}, false}, {{"prog", "x", "-AdMiN"}, true}, {{"prog", "---admin"}, false},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(HasAdminOption(arguments), expected) << arguments.back();
}

}  // namespace
}  // namespace lanqi
