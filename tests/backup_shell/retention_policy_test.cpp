// Which backups the server's retention policy keeps, counted as restic's forget counts, and how
// the administrator writes the policy.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "backup_shell/retention_policy.h"

namespace lanqi {
namespace {

// A local time, "2026-11-03 15:00".
std::time_t At(int year, int month, int day, int hour = 10) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(RetentionPolicyTest, TheNewestOfEachPeriodTheNewestBackupAndTheLastDay) {
  const std::time_t now = At(2027, 1, 3, 12);
  // Given oldest first; the places kept.
  const std::vector<std::time_t> times = {
      At(2024, 6, 1),      // 0: the only one of 2024
      At(2025, 12, 30),    // 1: of December 2025, a Tuesday of ISO week 2026-W01
      At(2026, 1, 1),      // 2: the Thursday of the same ISO week, another year
      At(2026, 12, 28),    // 3: Monday of ISO week 2026-W53, which holds all the rest
      At(2026, 12, 29),    // 4
      At(2026, 12, 29, 18),  // 5: the newest of its day
      At(2027, 1, 2, 13),  // 6: within the last day
      At(2027, 1, 2, 14),  // 7: within the last day
      At(2027, 1, 3, 9),   // 8: the newest
  };
  struct TCase {
    const char* Name;
    TRetentionPolicy Policy;
    std::set<std::size_t> Kept;
  };
  const TCase cases[] = {
      {"nothing of its own: the newest and the last day", {0, 0, 0, 0}, {6, 7, 8}},
      {"two days", {2, 0, 0, 0}, {6, 7, 8}},
      {"four days", {4, 0, 0, 0}, {3, 5, 6, 7, 8}},
      {"two ISO weeks: the next one with backups lies across a turn of the year", {0, 2, 0, 0}, {2, 6, 7, 8}},
      {"three ISO weeks", {0, 3, 0, 0}, {0, 2, 6, 7, 8}},
      {"three months", {0, 0, 3, 0}, {2, 5, 6, 7, 8}},
      {"three years", {0, 0, 0, 3}, {1, 5, 6, 7, 8}},
      {"four years", {0, 0, 0, 4}, {0, 1, 5, 6, 7, 8}},
      {"more than there are", {100, 100, 100, 100}, {0, 1, 2, 3, 5, 6, 7, 8}},
  };
  for (const TCase& c : cases) EXPECT_EQ(KeptBackups(times, c.Policy, now), c.Kept) << c.Name;
  EXPECT_TRUE(KeptBackups({}, DefaultRetention, now).empty());
}

TEST(RetentionPolicyTest, ThePolicyAsTheAdministratorWritesIt) {
  std::string error;
  const auto written = ParseRetentionPolicy("weekly=8,daily=14,yearly=5,monthly=12", error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(written->Daily, 14);
  EXPECT_EQ(written->Weekly, 8);
  EXPECT_EQ(written->Monthly, 12);
  EXPECT_EQ(written->Yearly, 5);
  const auto some = ParseRetentionPolicy("daily=7", error);
  ASSERT_TRUE(some);
  EXPECT_EQ(some->Weekly, 0);
  EXPECT_EQ(ParseRetentionPolicy("default", error)->Daily, DefaultRetention.Daily);
  for (const char* wrong : {"", "daily", "daily=", "daily=x", "daily=-1", "hourly=3", "daily=7,", "daily=7;weekly=4"}) {
    error.clear();
    EXPECT_FALSE(ParseRetentionPolicy(wrong, error)) << wrong;
    EXPECT_FALSE(error.empty()) << wrong;
  }
}

}  // namespace
}  // namespace lanqi
