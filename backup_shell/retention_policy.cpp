/*
 * Turns the text of a retention rule into four counts and picks the backups those counts keep.
 * ParseRetentionPolicy fills the policy; KeptBackups walks the times from newest to oldest once
 * per kind, using Period to tell when a new day, week, month or year begins. The kept sets are
 * united, so a backup stays if one kind wants it.
 */
#include "backup_shell/retention_policy.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <sstream>

namespace lanqi {

namespace {

constexpr std::time_t DaySeconds = 24 * 60 * 60;

// The day, ISO week, month and year of a time, each a number that differs between periods.
long Period(std::time_t time, int kind) {
  std::tm local{};
  localtime_r(&time, &local);
  switch (kind) {
    case 0: return (local.tm_year + 1900L) * 1000 + local.tm_yday;
    case 1: {
      char week[16];
      std::strftime(week, sizeof week, "%G%V", &local);
      return std::stol(week);
    }
    case 2: return (local.tm_year + 1900L) * 100 + local.tm_mon;
    default: return local.tm_year + 1900L;
  }
}

}  // namespace

std::optional<TRetentionPolicy> ParseRetentionPolicy(const std::string& text, std::string& error) {
  if (text == "default") return DefaultRetention;
  TRetentionPolicy policy;
  // Each part is one name and its count; an empty part (",,", a comma at the end) is a slip.
  std::istringstream parts(text.ends_with(',') ? text + "," : text);
  bool any = false;
  for (std::string part; std::getline(parts, part, ',');) {
    const auto equals = part.find('=');
    const std::string name = part.substr(0, equals);
    int* count = name == "daily" ? &policy.Daily : name == "weekly" ? &policy.Weekly
                 : name == "monthly" ? &policy.Monthly : name == "yearly" ? &policy.Yearly : nullptr;
    const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
    int number = -1;
    const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole value must be a number: "14x", "-1" and an overflowing count are refused, while 0
    // is accepted.
    if (!count || failed != std::errc() || end != value.data() + value.size() || number < 0 || value.empty()) {
      error = "保留规则\"" + text + "\"看不懂：应当像 daily=14,weekly=8,monthly=12,yearly=5 这样，或者写 default";
      return std::nullopt;
    }
    *count = number;
    any = true;
  }
  if (!any) {
    error = "保留规则是空的";
    return std::nullopt;
  }
  return policy;
}

// Returns positions in times, not times. Equal times keep their input order, so the earlier
// position wins.
std::set<std::size_t> KeptBackups(const std::vector<std::time_t>& times, const TRetentionPolicy& policy, std::time_t now) {
  std::vector<std::size_t> newestFirst(times.size());
  std::iota(newestFirst.begin(), newestFirst.end(), 0);
  std::stable_sort(newestFirst.begin(), newestFirst.end(), [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
  std::set<std::size_t> kept;
  if (!newestFirst.empty()) kept.insert(newestFirst.front());
  // Everything from the last 24 hours stays, whatever the counts; so does a time ahead of now.
  for (const std::size_t at : newestFirst)
    if (times[at] > now - DaySeconds) kept.insert(at);
  const int counts[] = {policy.Daily, policy.Weekly, policy.Monthly, policy.Yearly};
  for (int kind = 0; kind < 4; ++kind) {
    int left = counts[kind];
    std::optional<long> last;
    for (const std::size_t at : newestFirst) {
      if (left == 0) break;
      const long period = Period(times[at], kind);
      // Equal periods are adjacent in this order, so the newest of each is kept. Periods without
      // backups use up no count: with daily=2 and backups on days 10, 10, 9 and 7, the later one
      // of day 10 and that of day 9 stay.
      if (last == period) continue;
      last = period;
      kept.insert(at);
      --left;
    }
  }
  return kept;
}

}  // namespace lanqi
