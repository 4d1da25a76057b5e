// Work stopped from another thread (a window that closes) ends the program it runs at once, and
// starts none that lives on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "core/utf8_path.h"
#include "core/work_stop.h"
#include "platform/data_files.h"
#include "platform/processes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace lanqi {
namespace {

namespace fs = std::filesystem;

TEST(StoppedWorkTest, EndsTheProgramItRunsAndStartsNoneThatLivesOn) {
  const test::TTempFolder root;
  const std::string held = PathToUtf8(root.Path() / "held.data"), marker = PathToUtf8(root.Path() / "held.marker");
  std::stop_source stop;
  // A program that holds a file for an hour, run as the work of a window.
  const auto holdFile = [&] {
    const TStopTokenScope scope(stop.get_token());
    std::string output;
    return RunProgram(DATA_FILE_HOLDER, {held, "3600000", marker}, "", TStandardError::Merge, output);
  };
  auto run = std::async(std::launch::async, holdFile);
  ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(PathFromUtf8(marker)); }, 30));
  stop.request_stop();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(run.get().Succeeded());
  EXPECT_NO_THROW(TDataFile(held, 0)) << "the program is gone";

  // Once stopped, the work's next program ends as soon as it starts.
  fs::remove(PathFromUtf8(marker));
  auto again = std::async(std::launch::async, holdFile);
  ASSERT_EQ(again.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(again.get().Succeeded());
  EXPECT_NO_THROW(TDataFile(held, 0));
}

}  // namespace
}  // namespace lanqi
