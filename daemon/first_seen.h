// When the daemon first saw each plan that has no recorded run yet, kept in a file of the data
// folder so that a restart of the daemon does not move the moment a new plan falls due.
#pragma once

#include <map>
#include <set>
#include <string>

namespace lanqi {

class TFirstSeenPlans {
 public:
  // Reads the file in dataDir; a missing or unreadable file starts empty.
  explicit TFirstSeenPlans(const std::string& dataDir);

  // When user's plan was first seen, now when it is seen for the first time.
  double FirstSeen(const std::string& user, double now);
  // Forgets the plans not in users (they have a run of their own now, or are gone) and writes
  // the file when anything changed.
  void KeepOnly(const std::set<std::string>& users);

 private:
  void Save();

  std::string FPath;
  std::map<std::string, double> FSeen;
  bool FChanged = false;
};

}  // namespace lanqi
