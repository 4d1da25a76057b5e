/*
 * Parses a fixed date-time form strictly and counts its seconds since 1970 as if it were UTC.
 */
#include "core/date_time_text.h"

#include <chrono>
#include <cstdio>

namespace lanqi {

std::optional<std::int64_t> DateTimeTextToUnixSeconds(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
  // %n stores how many characters were read, so text after the seconds is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &consumed) != 6 ||
      static_cast<std::size_t>(consumed) != text.size())
    return std::nullopt;
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses days the calendar lacks, such as 30 February.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
    return std::nullopt;
  // 1970-01-02 00:00:01 gives 86401.
  auto moment = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  return duration_cast<seconds>(moment.time_since_epoch()).count();
}

}  // namespace lanqi
