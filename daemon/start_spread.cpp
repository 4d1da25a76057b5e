/*
 * Hashes computer, user and day into a repeatable delay, and adds such a delay to the moment a run
 * may start.
 */
#include "daemon/start_spread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace lanqi {

int StartDelaySeconds(const std::string& computer, const std::string& user, double day, int spreadSeconds) {
  if (spreadSeconds <= 0) return 0;
  // FNV-1a: the same on every build and run, unlike std::hash.
  std::uint64_t hash = 14695981039346656037ULL;
  const auto mix = [&hash](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ULL; };
  // The newlines keep the parts apart: "ab" with "c" must not hash like "a" with "bc".
  for (const std::string& text : {computer, std::string("\n"), user, std::string("\n"), std::to_string(static_cast<long long>(std::floor(day)))})
    for (const char c : text) mix(static_cast<unsigned char>(c));
  return static_cast<int>(hash % static_cast<std::uint64_t>(spreadSeconds));
}

double PlannedStart(double dueAt, double daemonStart, int delaySeconds) {
  // Date-times count days, so 216 seconds add 0.0025.
  return std::max(dueAt, daemonStart) + delaySeconds / 86400.0;
}

}  // namespace lanqi
