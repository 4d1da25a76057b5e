// A plan's days without a successful backup, where the warning age begins, and what the plan
// list says of it.
#include <gtest/gtest.h>

#include "backup/plans/backup_age.h"
#include "backup/store/date_time.h"

namespace lanqi {
namespace {

TEST(BackupAgeTest, DaysPastTheWarningAgeAndTheirText) {
  const double now = EncodeDateTime({2026, 12, 16, 9, 30});
  // Times are doubles counted in days, so a day is 1 and a minute is 1/1440 of it.
  const double minute = 1.0 / 1440;
  struct {
    const char* Name;
    double LastSuccess;  // 0: none known
    // Without a known success this picks the wording: erNotExecuted reads as not yet run, erFailed
    // as never succeeded.
    TExecResult LastRun;
    // Start of the count only when no success is known. Rows with a success pass now here, which
    // would give 0 days, so their 1 and 3 must come from LastSuccess.
    double FirstSeen;
    // Whole days, never below zero: a success one day ahead of now gives 0, not -1.
    int Days;
    // Decided on the unrounded age: 3 days and a minute is past the limit although Days is still
    // 3.
    bool Past;
    std::string Text, Tip;
  } cases[] = {
      {"yesterday", now - 1, erSucceeded, now, 1, false, "12-15 09:30 成功", "上次成功备份：2026-12-15 09:30"},
      {"exactly three days is within", now - 3, erFailed, now, 3, false, "12-13 09:30 成功",
       "上次成功备份：2026-12-13 09:30"},
      {"a minute more is past", now - 3 - minute, erFailed, now, 3, true, "已经3天没有成功备份",
       "上次成功备份：2026-12-13 09:29，已经3天没有成功备份"},
      {"a clock set back", now + 1, erSucceeded, now, 0, false, "12-17 09:30 成功", "上次成功备份：2026-12-17 09:30"},
      {"none known, seen today", 0, erNotExecuted, now - 0.5, 0, false, "尚未执行自动备份", "尚未执行自动备份"},
      {"none known, failing since seen", 0, erFailed, now - 2, 2, false, "还没有成功备份过", "还没有成功备份过"},
      {"none known, seen five days ago", 0, erFailed, now - 5, 5, true, "已经5天没有成功备份", "已经5天没有成功备份"},
  };
  for (const auto& c : cases) {
    TBkupPlan plan;
    plan.LastSuccessTime = c.LastSuccess;
    plan.LastExecResult = c.LastRun;
    // The last argument is the warning age in days.
    const TPlanAge age = PlanAge(plan, c.FirstSeen, now, 3);
    EXPECT_EQ(age.Days, c.Days) << c.Name;
    EXPECT_EQ(age.PastWarningAge, c.Past) << c.Name;
    EXPECT_EQ(PlanAgeText(plan, age), c.Text) << c.Name;
    EXPECT_EQ(PlanAgeTip(plan, age), c.Tip) << c.Name;
  }
}

}  // namespace
}  // namespace lanqi
