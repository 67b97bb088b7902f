#include "mail/imap_date_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string>

#include "common/text_utils.h"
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

struct NamedZone {
    std::string_view name;
    int offsetMinutes;
};

// RFC 5322 section 4.3's obsolete zones, and the names Japanese mailers write.
constexpr NamedZone kNamedZones[] = {
    {"UT", 0},          {"GMT", 0},         {"UTC", 0},         {"EST", -5 * 60}, {"EDT", -4 * 60},
    {"CST", -6 * 60},   {"CDT", -5 * 60},   {"MST", -7 * 60},   {"MDT", -6 * 60}, {"PST", -8 * 60},
    {"PDT", -7 * 60},   {"JST", 9 * 60},
};

// The zone of a Date field written as a name: its last word outside comments. Military letters (one letter but
// J) carry no dependable meaning and count as UTC, as RFC 5322 advises.
bool FindNamedZone(std::string_view field, int& offsetMinutes, std::size_t& at, std::size_t& length) {
    std::string text(field);
    for (std::size_t open; (open = text.find('(')) != std::string::npos;) {
        const std::size_t close = text.find(')', open);
        text.replace(open, close == std::string::npos ? std::string::npos : close - open + 1,
                     close == std::string::npos ? 0 : close - open + 1, ' ');
    }
    const std::size_t end = text.find_last_not_of(" \t");
    if (end == std::string::npos) return false;
    const std::size_t begin = text.find_last_of(" \t", end) + 1;
    const std::string word = text.substr(begin, end - begin + 1);
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
        return false;
    }
    const auto zone = std::find_if(std::begin(kNamedZones), std::end(kNamedZones),
                                   [&word](const NamedZone& candidate) { return SameTextAscii(candidate.name, word); });
    if (zone != std::end(kNamedZones)) {
        offsetMinutes = zone->offsetMinutes;
    } else if (word.size() == 1 && word[0] != 'J' && word[0] != 'j') {
        offsetMinutes = 0;
    } else {
        return false;
    }
    // The comments were blanked in place, so the word stands at the same place in the field.
    at = begin;
    length = word.size();
    return true;
}

// The instant of a Date field whose named zone is replaced by its numeric form.
bool InstantWithZone(std::string field, std::size_t at, std::size_t length, int offsetMinutes, std::time_t& utc) {
    char numeric[16];
    std::snprintf(numeric, sizeof numeric, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', std::abs(offsetMinutes) / 60,
                  std::abs(offsetMinutes) % 60);
    field.replace(at, length, numeric);
    return MimeMessage::ParseDate(field, utc);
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
    if (message.Date() <= 0 || !message.DateInstant(utc)) return false;
    // A numeric zone gives the offset; a named one its offset and the instant (the reader may not know the
    // name); none, or an unknown one, the instant as the reader took it, in UTC.
    const std::string field = message.HeaderField("Date");
    int offsetMinutes = 0;
    std::size_t at = 0;
    std::size_t length = 0;
    if (!FindNumericZone(field, offsetMinutes) && FindNamedZone(field, offsetMinutes, at, length) &&
        !InstantWithZone(field, at, length, offsetMinutes, utc)) {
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
