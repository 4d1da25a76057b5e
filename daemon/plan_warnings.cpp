#include "daemon/plan_warnings.h"

#include <cmath>
#include <set>

#include "backup/plans/backup_age.h"
#include "daemon/desk_guard.h"

namespace lanqi {

namespace {

std::string LastSuccessText(const TBkupPlan& plan) {
  return plan.LastSuccessTime > 0 ? "上次成功备份在" + plan.LastSuccessTimeText() : "还没有成功备份过";
}

std::string FailureText(const TBkupPlan& plan, const std::string& failure) {
  if (!failure.empty()) return "最近一次失败：" + failure;
  return plan.LastExecResult == erNotExecuted ? "这个计划还没有执行过备份" : "备份日志中没有失败的记录";
}

// The notice of a plan that has gone days without a successful backup; failure is the log's
// reason of its last failure (empty when the log holds none).
TDesktopNotice PlanWarningNotice(const TBkupPlan& plan, int days, const std::string& failure,
                                 const std::string& actionText) {
  return {DaysWithoutBackupText(days) + "：" + plan.UserName,
          "备份计划\"" + plan.UserName + "\"（" + plan.BkupPath + "）" + DaysWithoutBackupText(days) + "，" +
              LastSuccessText(plan) + "。\n" + FailureText(plan, failure),
          actionText};
}

}  // namespace

TPlanWarnings::TPlanWarnings(TdmLocalDB& localDB, std::function<bool(const TDesktopNotice&, std::string&)> showNotice)
    : FLocalDB(localDB), FShowNotice(std::move(showNotice)), FWarned(localDB.FDataDir + "/deskguard_warned.txt") {}

void TPlanWarnings::Check(const TBkupPlans& plans, const std::map<std::string, double>& firstSeen, double now,
                          int warningDays, const std::string& actionText) {
  std::set<std::string> past;
  for (std::size_t i = 0; i < plans.Count(); ++i) {
    const TBkupPlan& plan = plans.Item(i);
    const auto seen = firstSeen.find(plan.UserName);
    const TPlanAge age = PlanAge(plan, seen == firstSeen.end() ? now : seen->second, now, warningDays);
    if (!age.PastWarningAge) continue;
    past.insert(plan.UserName);
    // Once a calendar day: the date-times count days, local time.
    const auto warned = FWarned.Find(plan.UserName);
    if (warned && std::floor(*warned) == std::floor(now)) continue;
    FWarned.Set(plan.UserName, now);
    Warn(plan, age.Days, actionText);
  }
  // A plan backed up again starts over: its next stale day warns at once.
  FWarned.KeepOnly(past);
  FWarned.SaveChanges();
}

void TPlanWarnings::Warn(const TBkupPlan& plan, int days, const std::string& actionText) {
  const std::string failure = FLocalDB.NewestBkupLogProblem(plan.UserName);
  std::string whyNot;
  const bool shown = FShowNotice(PlanWarningNotice(plan, days, failure, actionText), whyNot);
  FLocalDB.AddBkupLog(DeskGuardLogName, llWarn,
                      "备份计划\"" + plan.UserName + "\"" + DaysWithoutBackupText(days) + "（" + LastSuccessText(plan) + "；" +
                          FailureText(plan, failure) + "）" +
                          (shown ? "，已在桌面上提醒用户" : "，无法在桌面上提醒用户：" + whyNot));
}

}  // namespace lanqi
