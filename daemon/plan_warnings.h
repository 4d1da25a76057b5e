// The daemon's warning about plans that have gone too long without a successful backup: a
// notice on the user's desktop and a [警告] line in the backup log, at most once a day a plan.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "backup/plans/bkup_plan.h"
#include "backup/store/user_times.h"
#include "platform/desktop_notice.h"

namespace lanqi {

class TPlanWarnings {
 public:
  // showNotice shows a notice on the desktop (false with the reason when it cannot). The days
  // already warned of are kept in the data folder.
  TPlanWarnings(TdmLocalDB& localDB, std::function<bool(const TDesktopNotice&, std::string&)> showNotice);

  // Warns of each plan past warningDays at now, unless it was warned of today already;
  // firstSeen holds when the daemon first saw each plan without a known success; actionText
  // labels the notices' action (none when empty).
  void Check(const TBkupPlans& plans, const std::map<std::string, double>& firstSeen, double now, int warningDays,
             const std::string& actionText);

 private:
  void Warn(const TBkupPlan& plan, int days, const std::string& actionText);

  TdmLocalDB& FLocalDB;
  std::function<bool(const TDesktopNotice&, std::string&)> FShowNotice;
  TUserTimes FWarned;
};

}  // namespace lanqi
