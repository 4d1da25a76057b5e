// The runs of plans that failed or could not finish: tried again later the same day after
// pauses that grow (5, 15 and 45 minutes, then 2 and 4 hours), never at once, so that a fault
// that stays (a full disk, a server away) costs a few runs a day and no busy loop. The next day
// the plan's own daily time takes over again.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace lanqi {

class TRunRetries {
 public:
  // A run of user's plan ended at now (date-times, local).
  void Ended(const std::string& user, bool succeeded, double now);
  // When user's plan is tried again, if a try is pending today at now.
  std::optional<double> NextTry(const std::string& user, double now);
  // How many runs of user's plan have failed one after another today.
  int Failures(const std::string& user) const;

 private:
  struct TRetry {
    int Failures = 0;
    double At = 0;
  };
  std::map<std::string, TRetry> FRetries;
};

}  // namespace lanqi
