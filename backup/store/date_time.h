// Date-times as the data files keep them: days since 1899-12-30, the time of day as the fraction.
#pragma once

#include <cstdint>
#include <string>

namespace lanqi {

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TDateTimeParts DecodeDateTime(double dateTime);
double EncodeDateTime(const TDateTimeParts& parts);
// "yyyy-mm-dd hh:nn:ss.zzz"
std::string FormatDateTimeMs(double dateTime);
// "yyyy-mm-dd hh:nn"
std::string FormatDateTimeMinutes(double dateTime);
// "yyyymmdd-hhnnss", for the name of a file or folder kept aside
std::string FileNameStamp(double dateTime);
// The time of day in milliseconds, and back as a fraction of a day.
std::int32_t TimeOfDayMs(double dateTime);
double TimeFromMs(std::int32_t milliseconds);

}  // namespace lanqi
