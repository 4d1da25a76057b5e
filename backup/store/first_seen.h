// When the daemon first saw each plan that has no successful run on record, kept in a file of
// the data folder: a new plan falls due from that moment, and a plan that never succeeds counts
// its days without a backup from it, also across restarts of the daemon.
#pragma once

#include <set>
#include <string>

#include "backup/store/user_times.h"

namespace lanqi {

class TFirstSeenPlans {
 public:
  // Reads the file in dataDir; a missing or unreadable file starts empty.
  explicit TFirstSeenPlans(const std::string& dataDir);

  // When user's plan was first seen, now when it is seen for the first time.
  double FirstSeen(const std::string& user, double now);
  // Forgets the plans not in users (they have a successful run now, or are gone) and writes
  // the file when anything changed.
  void KeepOnly(const std::set<std::string>& users);

 private:
  TUserTimes FSeen;
};

}  // namespace lanqi
