#pragma once
// The program's date-time value: days since 1899-12-30 with the time of day as the fraction; 0 stands
// for "no date". Before 1899-12-30 the whole part counts days backwards and the fraction's magnitude
// is still the time of day (-1.25 is 1899-12-29 06:00), the convention of the settings files this
// value is exchanged with. Valid years are 1 to 9999.

#include <chrono>
#include <ctime>

using TDateTime = double;

// 0 when a field is out of range (month 1-12, day within the month, hour 0-23, minute and second 0-59,
// millisecond 0-999).
[[nodiscard]] TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);

// Rounds to the millisecond; a value outside the valid years decodes as the nearest valid day.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond);

// The local time zone of the process, as the C library's localtime and mktime see it.
[[nodiscard]] TDateTime NowLocal();
[[nodiscard]] TDateTime FromTimeT(std::time_t time);
[[nodiscard]] std::time_t ToTimeT(TDateTime value);

namespace postlift::common {

// EncodeDateTime that reports invalid fields instead of giving 0.
[[nodiscard]] bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                                     TDateTime& value);

// A point in time (UTC) as local date-time, to the millisecond.
[[nodiscard]] TDateTime FromSystemTime(std::chrono::system_clock::time_point time);

}  // namespace postlift::common
