// When a due run starts: its delay by its rule, read as a value (nothing waits here).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "daemon/start_spread.h"

namespace lanqi {
namespace {

constexpr double Day = 45300;  // 2024-01-10
constexpr double Minute = 1.0 / 1440;

TEST(StartSpreadTest, ARoomOfDesktopsSpreadsOverFiveMinutesAndEachKeepsItsDelayAllDay) {
  std::set<int> delays;
  for (int desk = 1; desk <= 30; ++desk) {
    const std::string computer = "PC-" + std::to_string(desk);
    const int delay = StartDelaySeconds(computer, "张三", Day, StartSpreadSeconds);
    EXPECT_GE(delay, 0);
    EXPECT_LT(delay, StartSpreadSeconds);
    EXPECT_EQ(StartDelaySeconds(computer, "张三", Day + 0.9, StartSpreadSeconds), delay) << "a restarted daemon keeps it";
    delays.insert(delay);
  }
  EXPECT_GE(delays.size(), 25u) << "desktops set to one time still come one by one";
  EXPECT_NE(StartDelaySeconds("PC-1", "张三", Day, StartSpreadSeconds), StartDelaySeconds("PC-1", "李四", Day, StartSpreadSeconds));
  EXPECT_EQ(StartDelaySeconds("PC-1", "张三", Day, 0), 0) << "no spread";
}

TEST(StartSpreadTest, ACatchUpCountsItsDelayFromTheDaemonsStart) {
  const double due = Day + 8.5 / 24;
  // The daemon ran at the plan's time: the delay after the time.
  EXPECT_DOUBLE_EQ(PlannedStart(due, due - 60 * Minute, 120), due + 2 * Minute);
  // The computer was switched on later: the delay after the daemon's start.
  EXPECT_DOUBLE_EQ(PlannedStart(due, due + 25 * Minute, 120), due + 27 * Minute);
}

}  // namespace
}  // namespace lanqi
