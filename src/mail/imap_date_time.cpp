#include "mail/imap_date_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "mail/mime_message.h"

namespace postlift::mail {
namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kMaxOffsetMinutes = 99 * 60 + 59;

// The offset in minutes of the last numeric zone ("+hhmm" or "-hhmm") in the raw Date field.
bool FindNumericZone(std::string_view field, int& offsetMinutes) {
    for (std::size_t i = field.size(); i-- > 0;) {
        if ((field[i] != '+' && field[i] != '-') || !IsFourDigits(field.substr(i + 1, 4))) continue;
        const int hours = (field[i + 1] - '0') * 10 + (field[i + 2] - '0');
        const int minutes = (field[i + 3] - '0') * 10 + (field[i + 4] - '0');
        offsetMinutes = (field[i] == '-' ? -1 : 1) * (hours * 60 + minutes);
        return true;
    }
    return false;
}

}  // namespace

std::string FormatImap4DateTime(std::time_t utc, int offsetMinutes) {
    using namespace std::chrono;
    if (std::abs(offsetMinutes) > kMaxOffsetMinutes) return {};
    const sys_seconds wall = sys_seconds(seconds(utc)) + minutes(offsetMinutes);
    const sys_days day = floor<days>(wall);
    const year_month_day date(day);
    const hh_mm_ss time(wall - day);
    const int year = static_cast<int>(date.year());
    if (year < 1 || year > 9999) return {};
    const int zone = std::abs(offsetMinutes);
    char text[40];
    std::snprintf(text, sizeof text, "%02u-%s-%04d %02d:%02d:%02d %c%02d%02d", static_cast<unsigned>(date.day()),
                  kMonthNames[static_cast<unsigned>(date.month()) - 1], year, static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                  offsetMinutes < 0 ? '-' : '+', zone / 60, zone % 60);
    return text;
}

bool MakeImap4DateStr(const MimeMessage& message, std::string& dateStr) {
    std::time_t utc = 0;
    int offsetMinutes = 0;
    if (message.Date() <= 0 || !message.DateInstant(utc) ||
        !FindNumericZone(message.HeaderField("Date"), offsetMinutes)) {
        return false;
    }
    std::string text = FormatImap4DateTime(utc, offsetMinutes);
    if (text.empty()) return false;
    dateStr = std::move(text);
    return true;
}

bool IsFourDigits(std::string_view text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace postlift::mail
