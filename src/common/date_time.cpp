/*
 * Converts between calendar fields, system times and TDateTime, a count of days from 1899-12-30
 * whose fraction is the time of day. Before day 0 the fraction still counts forward from midnight
 * but is subtracted, so encoding and decoding must both treat the sign this way. System times pass
 * through FromTimeT and EncodeDateTime as local time; ToTimeT goes back through DecodeDateTime and
 * mktime. Where encoding fails without a flag, the result is 0.
 */
#include "common/date_time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace {

namespace chrono = std::chrono;

constexpr std::int64_t kMsPerDay = 86'400'000;
// 1899-12-30 counted from the Unix epoch (1970-01-01).
constexpr int kEpochOffsetDays = -25'569;
// 0001-01-01 and 9999-12-31 as day numbers of TDateTime.
constexpr std::int64_t kMinDay = -693'593;
constexpr std::int64_t kMaxDay = 2'958'465;

// localtime_r: no shared buffer, and the time zone is read once, not looked up again for every call as
// localtime does.
bool LocalTime(std::time_t time, std::tm& out) { return ::localtime_r(&time, &out) != nullptr; }

}  // namespace

namespace postlift::common {

// On false, value is left unchanged. The result has no time zone: the fields are taken as they
// stand.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       TDateTime& value) {
    // The ranges are checked before the chrono types are built, as these hold small numbers and
    // could turn a large one into a valid date. Dates such as 30 February pass here and are caught
    // by ok() below.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    const chrono::year_month_day date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                      chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999) {
        return false;
    }
    const double days = chrono::sys_days{date}.time_since_epoch().count() - kEpochOffsetDays;
    const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
    // For 1899-12-29 06:00, days is -1 and time 0.25, which gives -1.25; adding would give -0.75,
    // a time on day 0.
    value = days < 0 ? days - time : days + time;
    return true;
}

TDateTime FromSystemTime(chrono::system_clock::time_point time) {
    // Rounding down, not toward zero, keeps millis within 0..999 before 1970 too: -0.5 s becomes
    // second -1 plus 500 ms.
    const auto seconds = chrono::floor<chrono::seconds>(time);
    const auto millis = chrono::duration_cast<chrono::milliseconds>(time - seconds).count();
    const TDateTime whole = FromTimeT(chrono::system_clock::to_time_t(seconds));
    return whole < 0 ? whole - millis / double(kMsPerDay) : whole + millis / double(kMsPerDay);
}

}  // namespace postlift::common

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    TDateTime value = 0;
    // 0 is also the valid moment 1899-12-30 00:00; a caller that must tell the two apart needs
    // TryEncodeDateTime.
    return postlift::common::TryEncodeDateTime(year, month, day, hour, minute, second, millisecond, value) ? value : 0;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& millisecond) {
    // NaN and infinities decode as day 0, since converting NaN to an integer below would be
    // undefined.
    if (!std::isfinite(value)) value = 0;
    const double whole = std::trunc(value);
    std::int64_t days = static_cast<std::int64_t>(std::clamp<double>(whole, kMinDay, kMaxDay));
    // A day that had to be clamped loses its time, so 3000000.5 gives 9999-12-31 00:00. Because
    // the fraction's sign is dropped, -0.25 and 0.25 both mean 06:00 on day 0.
    std::int64_t ms = days == whole ? std::llround(std::fabs(value - whole) * kMsPerDay) : 0;
    if (ms >= kMsPerDay) {  // rounded up to the next midnight, which lies away from day 0
        ms = 0;
        days += value < 0 ? -1 : 1;
    }
    const chrono::year_month_day date{chrono::sys_days{chrono::days{days + kEpochOffsetDays}}};
    year = static_cast<int>(date.year());
    month = static_cast<int>(static_cast<unsigned>(date.month()));
    day = static_cast<int>(static_cast<unsigned>(date.day()));
    // For example, 45296789 ms splits into 12:34:56.789.
    hour = static_cast<int>(ms / 3'600'000);
    minute = static_cast<int>(ms / 60'000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    millisecond = static_cast<int>(ms % 1000);
}

TDateTime NowLocal() { return postlift::common::FromSystemTime(std::chrono::system_clock::now()); }

TDateTime FromTimeT(std::time_t time) {
    std::tm local{};
    if (!LocalTime(time, local)) return 0;
    // A leap second (tm_sec 60) folds into the last second of the minute.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          std::min(local.tm_sec, 59), 0);
}

// Reads value as local time and drops the milliseconds. A result of -1 can mean that mktime failed
// or the second before the Unix epoch.
std::time_t ToTimeT(TDateTime value) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    DecodeDateTime(value, year, month, day, hour, minute, second, millisecond);
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // let the C library decide whether daylight saving time applies
    return std::mktime(&local);
}
