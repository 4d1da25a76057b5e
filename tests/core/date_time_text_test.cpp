/*
 * Checks that a date and time is read as UTC into Unix seconds, and that incomplete, impossible or
 * overlong text gives no value.
 */
#include <gtest/gtest.h>

#include "core/date_time_text.h"

namespace lanqi {
namespace {

TEST(DateTimeTextTest, ReadAsWrittenOrNothing) {
  EXPECT_EQ(DateTimeTextToUnixSeconds("2023-12-06 15:21:28"), 1701876088);
  EXPECT_EQ(DateTimeTextToUnixSeconds("1970-01-01 00:00:00"), 0);
  for (const char* bad : {"", "2023-12-06", "2023-02-30 00:00:00", "2023-12-06 24:00:00", "2023-12-06 15:21:28x"})
    EXPECT_FALSE(DateTimeTextToUnixSeconds(bad).has_value()) << bad;
}

}  // namespace
}  // namespace lanqi
