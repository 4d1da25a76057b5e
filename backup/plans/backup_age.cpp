/*
 * Turns a plan's last success into an age in days and the texts shown for it. PlanAge does the
 * arithmetic, and both text functions take its result, so list and tip agree on when the warning
 * age is passed.
 */
#include "backup/plans/backup_age.h"

#include <algorithm>
#include <cmath>

#include "core/str_to_int.h"

namespace lanqi {

namespace {

constexpr const char* WarningDaysKey = "备份过期天数";
constexpr int DefaultWarningDays = 3;

}  // namespace

int BackupWarningDays(const TAppConfig& config) {
  // Text that is no number, 0 and negative values fall back to the default.
  const auto days = TryStrToInt(config.GetValue(WarningDaysKey));
  return days && *days > 0 ? *days : DefaultWarningDays;
}

TPlanAge PlanAge(const TBkupPlan& plan, double firstSeen, double now, int warningDays) {
  const double since = plan.LastSuccessTime > 0 ? plan.LastSuccessTime : firstSeen;
  // A success time later than now, as after the clock was set back, counts as age 0.
  const double days = std::max(0.0, now - since);
  // The unrounded days are compared: with warningDays 3, an age of 3.5 gives Days 3 and is past,
  // exactly 3.0 is not.
  return {static_cast<int>(std::floor(days)), days > warningDays};
}

std::string DaysWithoutBackupText(int days) { return "已经" + std::to_string(days) + "天没有成功备份"; }

std::string PlanAgeText(const TBkupPlan& plan, const TPlanAge& age) {
  if (age.PastWarningAge) return DaysWithoutBackupText(age.Days);
  // Month, day and time: the year of a backup younger than the warning age goes without saying.
  if (plan.LastSuccessTime > 0) return plan.LastSuccessTimeText().substr(5) + " 成功";
  return plan.LastExecResult == erNotExecuted ? "尚未执行自动备份" : "还没有成功备份过";
}

std::string PlanAgeTip(const TBkupPlan& plan, const TPlanAge& age) {
  if (plan.LastSuccessTime <= 0) return PlanAgeText(plan, age);
  return "上次成功备份：" + plan.LastSuccessTimeText() + (age.PastWarningAge ? "，" + DaysWithoutBackupText(age.Days) : "");
}

}  // namespace lanqi
