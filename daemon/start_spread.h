// When a due run starts: a few minutes after the plan's time (or after the daemon started, when
// the computer was off at that time), so that a room of desktops switched on together, or set
// to the office's common time, does not reach the backup server in the same second. The delay
// is the same all day for a computer and user, so a restarted daemon keeps it, and differs from
// desktop to desktop.
#pragma once

#include <string>

namespace lanqi {

// The longest delay, in seconds.
inline constexpr int StartSpreadSeconds = 300;

// The delay of user's run on computer on day (a date-time's whole days), in [0, spreadSeconds).
int StartDelaySeconds(const std::string& computer, const std::string& user, double day, int spreadSeconds);

// The moment (a date-time) the run due at dueAt starts, for a daemon that started at
// daemonStart.
double PlannedStart(double dueAt, double daemonStart, int delaySeconds);

}  // namespace lanqi
