/*
 * Keeps in memory each plan's count of failed runs and the moment of its next try. Ended moves
 * both on or drops them after a success; NextTry reads the moment and drops one left from an
 * earlier day.
 */
#include "daemon/run_retries.h"

#include <algorithm>
#include <cmath>

namespace lanqi {

namespace {

constexpr double MinutesPerDay = 24 * 60;
constexpr int PauseMinutes[] = {5, 15, 45, 120, 240};

}  // namespace

void TRunRetries::Ended(const std::string& user, bool succeeded, double now) {
  if (succeeded) {
    FRetries.erase(user);
    return;
  }
  TRetry& retry = FRetries[user];
  if (retry.Failures > 0 && std::floor(retry.At) < std::floor(now)) retry.Failures = 0;  // a new day
  // The index stops at the last pause. A third failure in a row at 10:00 finds Failures at 2,
  // takes 45 minutes and sets the next try to 10:45.
  const int pause = PauseMinutes[std::min<std::size_t>(static_cast<std::size_t>(retry.Failures), std::size(PauseMinutes) - 1)];
  ++retry.Failures;
  retry.At = now + pause / MinutesPerDay;
}

std::optional<double> TRunRetries::NextTry(const std::string& user, double now) {
  const auto retry = FRetries.find(user);
  if (retry == FRetries.end()) return std::nullopt;
  // Tries go no further than the day they were meant for.
  if (std::floor(retry->second.At) != std::floor(now) && retry->second.At < now) {
    FRetries.erase(retry);
    return std::nullopt;
  }
  return retry->second.At;
}

int TRunRetries::Failures(const std::string& user) const {
  const auto retry = FRetries.find(user);
  return retry == FRetries.end() ? 0 : retry->second.Failures;
}

}  // namespace lanqi
