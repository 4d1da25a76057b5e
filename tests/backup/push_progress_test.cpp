// Reading how far a push is from git's progress output, in whatever pieces it comes.
#include <gtest/gtest.h>

#include "backup/git/push_progress.h"

namespace lanqi {
namespace {

TEST(PushProgressTest, FollowsTheWritingLineAcrossPiecesAndLeavesTheLastStateForMessages) {
  const std::string output =
      "Enumerating objects: 1003, done.\n"
      "Counting objects: 100% (1003/1003), done.\n"
      "Writing objects:   0% (1/1003)\rWriting objects:  45% (452/1003), 460.00 MiB | 51.00 MiB/s\r"
      "Writing objects: 100% (1003/1003), 1.00 GiB | 50.00 MiB/s, done.\n"
      "To gitsrv:/backup/personal/git/张三.git\n";
  // Fed in pieces that cut lines and numbers anywhere, the percent only grows and ends at 100.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, output.size()}) {
    TPushProgress progress;
    int last = -1;
    for (std::size_t at = 0; at < output.size(); at += piece) {
      const int percent = progress.Feed(std::string_view(output).substr(at, piece));
      EXPECT_GE(percent, last);
      last = percent;
    }
    EXPECT_EQ(last, 100) << piece;
  }
  EXPECT_EQ(TPushProgress().Feed("Counting objects: 50% (1/2)\r"), -1);

  EXPECT_EQ(WithoutProgressUpdates(output),
            "Enumerating objects: 1003, done.\nCounting objects: 100% (1003/1003), done.\n"
            "Writing objects: 100% (1003/1003), 1.00 GiB | 50.00 MiB/s, done.\nTo gitsrv:/backup/personal/git/张三.git\n");
  EXPECT_EQ(WithoutProgressUpdates("fatal: could not read\r\n"), "fatal: could not read\r\n");
}

}  // namespace
}  // namespace lanqi
