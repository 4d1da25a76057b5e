/*
 * Converts between a day count held in a double and calendar parts, and formats such values as
 * text. The formatting functions all go through DecodeDateTime, so they share its rounding to
 * whole milliseconds.
 */
#include "backup/store/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace lanqi {

namespace {

constexpr double MSecsPerDay = 86400000.0;
// Day number 0; for example, 25569 days later is 1970-01-01.
const std::chrono::sys_days DayZero = std::chrono::sys_days(std::chrono::year(1899) / 12 / 30);

}  // namespace

TDateTimeParts DecodeDateTime(double dateTime) {
  // Whole milliseconds from day zero; the fraction counts forward from midnight even for
  // days before 1899-12-30.
  double days = std::trunc(dateTime);
  // The sign is dropped from the fraction: -1.25 is day -1 plus a quarter, so 1899-12-29 06:00.
  auto milliseconds = static_cast<std::int64_t>(std::round(std::fabs(dateTime - days) * MSecsPerDay));
  // Rounding can fill up the day: 0.9999999999 gives 86400000 ms, which becomes day 1 at 00:00
  // instead of hour 24.
  if (milliseconds >= static_cast<std::int64_t>(MSecsPerDay)) {
    days += 1;
    milliseconds -= static_cast<std::int64_t>(MSecsPerDay);
  }
  const std::chrono::year_month_day date(DayZero + std::chrono::days(static_cast<int>(days)));
  TDateTimeParts parts;
  parts.Year = static_cast<int>(date.year());
  parts.Month = static_cast<int>(static_cast<unsigned>(date.month()));
  parts.Day = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.Hour = static_cast<int>(milliseconds / 3600000);
  parts.Minute = static_cast<int>(milliseconds / 60000 % 60);
  parts.Second = static_cast<int>(milliseconds / 1000 % 60);
  parts.Millisecond = static_cast<int>(milliseconds % 1000);
  return parts;
}

double EncodeDateTime(const TDateTimeParts& parts) {
  const std::chrono::sys_days date(std::chrono::year(parts.Year) / parts.Month / parts.Day);
  const double days = static_cast<double>((date - DayZero).count());
  // 1899-12-31 06:00 gives 1 + 21600000 / 86400000 = 1.25.
  return days + TimeFromMs(((parts.Hour * 60 + parts.Minute) * 60 + parts.Second) * 1000 + parts.Millisecond);
}

std::string FormatDateTimeMs(double dateTime) {
  const auto p = DecodeDateTime(dateTime);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second, p.Millisecond);
  return text;
}

std::string FormatDateTimeMinutes(double dateTime) {
  const auto p = DecodeDateTime(dateTime);
  char text[32];
  // Seconds are cut, not rounded: 10:59:59 shows as 10:59.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
  return text;
}

std::string FileNameStamp(double dateTime) {
  const auto p = DecodeDateTime(dateTime);
  char text[32];
  // Holds no colon, which Windows does not allow in file names.
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second);
  return text;
}

std::int32_t TimeOfDayMs(double dateTime) {
  auto milliseconds = static_cast<std::int32_t>(std::round(std::fabs(dateTime - std::trunc(dateTime)) * MSecsPerDay));
  // With no day to carry into, a time rounded up to a full day becomes midnight, so the result
  // stays within 0 to 86399999.
  return milliseconds >= 86400000 ? 0 : milliseconds;
}

double TimeFromMs(std::int32_t milliseconds) { return milliseconds / MSecsPerDay; }

}  // namespace lanqi
