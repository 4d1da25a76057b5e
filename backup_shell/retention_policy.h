// Which backups of a user the server keeps when its administrator drops old ones: as the trusted
// backup tools count (restic's forget), the newest backup of each of the last N days, weeks,
// months and years that have backups; always the newest backup and every backup of the last day.
#pragma once

#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lanqi {

struct TRetentionPolicy {
  int Daily = 0, Weekly = 0, Monthly = 0, Yearly = 0;
};

// What "--keep default" stands for.
inline constexpr TRetentionPolicy DefaultRetention{14, 8, 12, 5};

// "daily=14,weekly=8,monthly=12,yearly=5" (any of them, in any order; those not named keep
// nothing of their own) or "default"; nothing, with the reason in error, for anything else.
std::optional<TRetentionPolicy> ParseRetentionPolicy(const std::string& text, std::string& error);

// The places in times (each backup's time, any order) of the backups the policy keeps, counted
// in the server's local time; now decides what the last day is.
std::set<std::size_t> KeptBackups(const std::vector<std::time_t>& times, const TRetentionPolicy& policy, std::time_t now);

}  // namespace lanqi
