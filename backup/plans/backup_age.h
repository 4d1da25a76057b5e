// How old the newest successful backup may get before someone is warned: the setting and a
// plan's days without one, the same for the daemon's warning and the maintainer's plan list.
#pragma once

#include "backup/plans/bkup_plan.h"
#include "core/app_cfg.h"

namespace lanqi {

// Days after which a backup counts as too old: 备份过期天数, 3 when not set.
int BackupWarningDays(const TAppConfig& config);

struct TPlanAge {
  // Whole days since the plan's last successful backup.
  int Days = 0;
  // More than the warning age without a successful backup.
  bool PastWarningAge = false;
};

// The age at now (date-times); a plan without a known success counts from firstSeen, when this
// computer's daemon first saw it.
TPlanAge PlanAge(const TBkupPlan& plan, double firstSeen, double now, int warningDays);

// "已经N天没有成功备份"
std::string DaysWithoutBackupText(int days);
// What the plan list says of a plan's protection under its name, short for the narrow list: its
// last successful backup, or how long ago that was when past the warning age.
std::string PlanAgeText(const TBkupPlan& plan, const TPlanAge& age);
// The same in full, for the item's tip.
std::string PlanAgeTip(const TBkupPlan& plan, const TPlanAge& age);

}  // namespace lanqi
