// The first pushes of a room of desktops reach a new server in the same moment: each one sets up
// the server's push check, and none fails for the others doing the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "backup_shell/repo_guard.h"
#include "tests/support/temp_folder.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

TEST(FirstPushesTest, PushesThatSetUpThePushCheckTogetherAllGoOn) {
  test::TTempFolder root;
  constexpr int Pushes = 24;
  for (int round = 1; round <= 40; ++round) {
    const std::string base = (root / ("git" + std::to_string(round))).string();
    fs::create_directories(base);
    std::vector<std::string> errors(Pushes), folders(Pushes);
    std::latch together(Pushes);
    {
      std::vector<std::jthread> pushes;
      for (int push = 0; push < Pushes; ++push)
        pushes.emplace_back([&, push] {
          together.arrive_and_wait();
          folders[push] = GuardHooksFolder(base, errors[push]);
        });
    }
    for (int push = 0; push < Pushes; ++push) {
      ASSERT_EQ(errors[push], "") << "round " << round;
      EXPECT_EQ(folders[push], base + "/.lanqi-hooks");
    }
    EXPECT_EQ(fs::read_symlink(base + "/.lanqi-hooks/pre-receive"), fs::read_symlink("/proc/self/exe"));
  }
}

}  // namespace
}  // namespace lanqi
