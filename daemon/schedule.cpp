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
  if (reference > now) {
    // The clock went back. A step of less than a day counts the recorded run as today's, so
    // that none is doubled; from further ahead (a dead clock battery gives years back) the plan
    // runs now, and its next time follows from then.
    if (reference - now >= 1) return true;
    reference = mostRecent;
  }
  return mostRecent > reference;
}

}  // namespace lanqi
