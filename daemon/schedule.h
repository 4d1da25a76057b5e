// When a plan is due. Times are date-times (days since 1899-12-30, local, the time of day as
// the fraction); a plan runs once a day at its time of day, and once, late, when its time passed
// while nothing ran it.
#pragma once

#include <optional>

namespace lanqi {

// The last moment at or before now that was the plan's daily time.
double MostRecentDailyTime(double timeOfDay, double now);
// The first moment after now that is the plan's daily time.
double NextDailyTime(double timeOfDay, double now);

// Whether the plan is due now. lastExecution: its recorded last run, if any; firstSeen: when
// the daemon first saw the plan without one (its check has just made its first backup, so it
// waits for its next daily time). A last run recorded less than a day in the future (the clock
// went back a little) counts as today's run when today's time has passed, so no run is doubled;
// one recorded further ahead makes the plan due now, so that none is lost for years.
bool IsPlanDue(double timeOfDay, std::optional<double> lastExecution, double firstSeen, double now);

}  // namespace lanqi
