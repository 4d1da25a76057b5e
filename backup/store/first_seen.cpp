/*
 * Keeps the first time it is given for each user; new entries stay in memory until KeepOnly writes
 * them, so it must follow the lookups.
 */
#include "backup/store/first_seen.h"

namespace lanqi {

TFirstSeenPlans::TFirstSeenPlans(const std::string& dataDir) : FSeen(dataDir + "/deskguard_first_seen.txt") {}

double TFirstSeenPlans::FirstSeen(const std::string& user, double now) {
  if (const auto seen = FSeen.Find(user)) return *seen;
  FSeen.Set(user, now);
  return now;
}

void TFirstSeenPlans::KeepOnly(const std::set<std::string>& users) {
  FSeen.KeepOnly(users);
  FSeen.SaveChanges();
}

}  // namespace lanqi
