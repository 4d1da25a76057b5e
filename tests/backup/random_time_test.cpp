/*
 * Starts two copies of the printer program at once and checks that their rows of minutes differ
 * and stay from 12:00 to 15:59, that is 720 to 959.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/shell_output.h"

namespace lanqi {
namespace {

TEST(RandomTimeTest, TwoProcessesStartedTogetherDrawDifferentTimesWithinTheAfternoon) {
  const std::string printer = RANDOM_TIME_PRINTER;
  // The wait lets both copies finish before their files are read, one line from each.
  const std::string output = test::ShellOutput(printer + " > /tmp/lanqi-random-a.$$ & " + printer +
                                               " > /tmp/lanqi-random-b.$$; wait; cat /tmp/lanqi-random-a.$$; cat "
                                               "/tmp/lanqi-random-b.$$; rm -f /tmp/lanqi-random-?.$$");
  std::istringstream lines(output);
  std::string first, second;
  ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second)) << output;
  EXPECT_NE(first, second);
  // The printer puts a space after each number, so joining the rows fuses no two of them.
  std::istringstream minutes(first + second);
  for (int minute; minutes >> minute;) {
    EXPECT_GE(minute, 12 * 60);
    EXPECT_LE(minute, 15 * 60 + 59);
  }
}

}  // namespace
}  // namespace lanqi
