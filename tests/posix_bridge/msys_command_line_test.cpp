// The arguments an MSYS2 program makes of the command lines that git and the engine write.
#include <gtest/gtest.h>

#include "tests/posix_bridge/msys_command_line.h"

namespace lanqi::bridge {
namespace {

using TWords = std::vector<std::string>;

TEST(MsysCommandLineTest, TheWordsOfGitsAndTheEnginesQuoting) {
  const std::pair<const char*, TWords> cases[] = {
      // git for MSYS2's sh: the remote command of a push to a path with a blank and a quote.
      {R"(C:\Git\usr\bin\sh.exe -c "ssh \"$@\"" "ssh" gitsrv "git-receive-pack '/srv/张 三 O'\\''Brien.git'")",
       {"-c", "ssh \"$@\"", "ssh", "gitsrv", "git-receive-pack '/srv/张 三 O'\\''Brien.git'"}},
      // The engine's quoting for Windows programs: backslashes doubled only before a quote.
      {R"("C:\Program Files\Git\bin\bash.exe" --login -c "printf '%s|' \"a \\\"b\\\"\" 'c'")",
       {"--login", "-c", "printf '%s|' \"a \\\"b\\\"\" 'c'"}},
      {R"(ssh-keygen.exe -f C:\Users\a\key -N "" -C "a b")", {"-f", "C:\\Users\\a\\key", "-N", "", "-C", "a b"}},
      {R"(sh "C:\a\b" 'x y'z "tail\\")", {"C:\\a\\b", "x yz", "tail\\"}},
      {"sh", {}},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(MsysArguments(line), words) << line;
}

}  // namespace
}  // namespace lanqi::bridge
