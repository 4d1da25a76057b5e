// The conversions of the stand-ins' bridge, as MSYS2 makes them, on a prefix whose C: is its own
// folder and Z: the root.
#include <gtest/gtest.h>

#include "tests/posix_bridge/msys_paths.h"

namespace lanqi::bridge {
namespace {

// Z: holds every absolute Linux path, C:'s folder included, so a path under /pfx/drive_c shows
// that the closest drive wins. There are no other drives, so "D:\none" has to stay.
const TDriveMap Drives({{'C', "/pfx/drive_c"}, {'Z', "/"}});

// "/tmp/x" is no drive path, as its first name is longer than one letter, while "/z/tmp/x" is one.
TEST(MsysPathsTest, WindowsAndDrivePathsBecomeLinuxOnes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Z:\\tmp\\a b\\c.txt", "/tmp/a b/c.txt"}, {"z:/tmp/x", "/tmp/x"},   {"C:\\users\\root", "/pfx/drive_c/users/root"},
      {"/z/tmp/x", "/tmp/x"},                    {"/c/users", "/pfx/drive_c/users"}, {"Z:\\", "/"},
      {"/tmp/x", "/tmp/x"},                      {"refs/heads/master", "refs/heads/master"}, {"D:\\none", "D:\\none"}};
  for (const auto& [windows, linux] : cases) EXPECT_EQ(Drives.ToLinux(windows), linux) << windows;
  EXPECT_EQ(Drives.ListToLinux("C:\\windows\\system32;;Z:\\home\\bin"), "/pfx/drive_c/windows/system32:/home/bin");
}

// The O'Brien case is read as Z:\tmp\O'Brien\x, converted, and its quote escaped again. 'a:\b …'
// does look like a path and is taken up to the closing quote; it stays unchanged only because the
// map has no drive A.
TEST(MsysPathsTest, PathsInScriptsAsTheShellReadsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"git status > 'Z:\\tmp\\list.txt'", "git status > '/tmp/list.txt'"},
      {"cd \"C:\\users\\张 三\" && ls", "cd \"/pfx/drive_c/users/张 三\" && ls"},
      {"export A='Z:\\tmp\\O'\\''Brien\\x'; echo", "export A='/tmp/O'\\''Brien/x'; echo"},
      {"ls /z/tmp/a 2>/dev/null", "ls /tmp/a 2>/dev/null"},
      {"ssh -i 'Z:\\k\\key' -o IdentitiesOnly=yes gitsrv", "ssh -i '/k/key' -o IdentitiesOnly=yes gitsrv"},
      {"echo 'a:\\b is not a path here'", "echo 'a:\\b is not a path here'"},
      {"git log 'refs/heads/master^{commit}'", "git log 'refs/heads/master^{commit}'"}};
  for (const auto& [script, linux] : cases) EXPECT_EQ(Drives.ScriptToLinux(script), linux) << script;
}

// "/tmp/a:/tmp/b" is converted part by part and joined with a semicolon; "HEAD" and "-m" hold no
// path.
TEST(MsysPathsTest, PosixPathsForAWindowsProgramBecomeWindowsOnes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/x", "Z:/tmp/x"},          {"/pfx/drive_c/users/a", "C:/users/a"}, {"--git-dir=/tmp/r/.git", "--git-dir=Z:/tmp/r/.git"},
      {"/tmp/a:/tmp/b", "Z:/tmp/a;Z:/tmp/b"}, {"HEAD", "HEAD"}, {"//server/share", "//server/share"}, {"-m", "-m"}};
  for (const auto& [posix, windows] : cases) EXPECT_EQ(Drives.ArgumentToWindows(posix), windows) << posix;
}

}  // namespace
}  // namespace lanqi::bridge
