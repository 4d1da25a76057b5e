/*
 * Turns a daily time of day into concrete date-times and compares them with the last run.
 */
#include "daemon/schedule.h"

#include <cmath>

namespace lanqi {

double MostRecentDailyTime(double timeOfDay, double now) {
  const double today = std::floor(now) + timeOfDay;
  return today <= now ? today : today - 1;
}

double NextDailyTime(double timeOfDay, double now) { return MostRecentDailyTime(timeOfDay, now) + 1; }

bool IsPlanDue(double timeOfDay, std::optional<double> lastExecution, double firstSeen, double now) {
  const double mostRecent = MostRecentDailyTime(timeOfDay, now);
  double reference = lastExecution.value_or(firstSeen);
  // Daily at 9:00, with now 100.5 and a reference of 101.2, the reference becomes 100.375 and
  // nothing is due.
  if (reference > now) reference = mostRecent;
  return mostRecent > reference;
}

}  // namespace lanqi
