#include "mail/imap_date_time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text_utils.h"
#include "mail/mime_message.h"

namespace postlift::mail {
namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kMaxOffsetMinutes = 99 * 60 + 59;

// A zone found in a date-time text: its offset, and where it is written (empty when nothing needs rewriting
// for the reader, which understands "+hhmm" itself).
struct FoundZone {
    int offsetMinutes = 0;
    std::size_t at = 0;
    std::size_t length = 0;
};

int Digit(char c) { return c - '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text with its comments blanked in place, so that positions stay those of the original.
std::string WithoutComments(std::string_view field) {
    std::string text(field);
    int depth = 0;
    for (char& c : text) {
        if (c == '(') ++depth;
        const bool inComment = depth > 0;
        if (c == ')' && depth > 0) --depth;
        if (inComment) c = ' ';
    }
    return text;
}

// The word of the text that ends before `end` (comments blanked), and where it begins; empty when there is none.
std::string_view WordBefore(std::string_view text, std::size_t end, std::size_t& at) {
    const std::size_t last = end == 0 ? std::string_view::npos : text.find_last_not_of(" \t", end - 1);
    if (last == std::string_view::npos) return {};
    const std::size_t space = text.find_last_of(" \t", last);
    at = space == std::string_view::npos ? 0 : space + 1;
    return text.substr(at, last - at + 1);
}

// "+hhmm", "+hh:mm", "+h" or "+hh" after an optional "GMT", "UTC" or "UT" (as phones write "GMT+9").
bool ParseOffset(std::string_view word, int& offsetMinutes) {
    for (std::string_view prefix : {"GMT", "UTC", "UT"}) {
        if (word.size() > prefix.size() && SameTextAscii(word.substr(0, prefix.size()), prefix) &&
            (word[prefix.size()] == '+' || word[prefix.size()] == '-')) {
            word.remove_prefix(prefix.size());
            break;
        }
    }
    if (word.size() < 2 || (word[0] != '+' && word[0] != '-')) return false;
    const int sign = word[0] == '-' ? -1 : 1;
    std::string digits;
    for (std::size_t i = 1; i < word.size(); ++i) {
        if (IsDigit(word[i])) {
            digits += word[i];
        } else if (word[i] != ':' || i != 3) {
            return false;
        }
    }
    int hours = 0;
    int minutes = 0;
    if (digits.size() <= 2) {
        hours = digits.size() == 1 ? Digit(digits[0]) : Digit(digits[0]) * 10 + Digit(digits[1]);
    } else if (digits.size() == 4) {
        hours = Digit(digits[0]) * 10 + Digit(digits[1]);
        minutes = Digit(digits[2]) * 10 + Digit(digits[3]);
    } else {
        return false;
    }
    if (minutes > 59) return false;
    offsetMinutes = sign * (hours * 60 + minutes);
    return true;
}

struct NamedZone {
    std::string_view name;
    int offsetMinutes;
};

// RFC 5322 section 4.3's obsolete zones, and the names Japanese mailers write.
constexpr NamedZone kNamedZones[] = {
    {"UT", 0},        {"GMT", 0},       {"UTC", 0},       {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60},
    {"CDT", -5 * 60}, {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60}, {"JST", 9 * 60},
};

// One word as a zone: an offset or a known name.
bool ZoneOfWord(std::string_view word, int& offsetMinutes) {
    if (ParseOffset(word, offsetMinutes)) return true;
    const auto named =
        std::find_if(std::begin(kNamedZones), std::end(kNamedZones),
                     [&word](const NamedZone& candidate) { return SameTextAscii(candidate.name, word); });
    if (named == std::end(kNamedZones)) return false;
    offsetMinutes = named->offsetMinutes;
    return true;
}

// The zone of a date-time text: the last word outside comments that is an offset or a known name, wherever it
// stands ("+0200 CEST" and "+0900 2009" carry theirs before the end). Military letters (one letter but J) carry
// no dependable meaning and count as UTC, as RFC 5322 advises, where they end the text. False when there is none.
bool FindZone(std::string_view field, FoundZone& zone) {
    const std::string text = WithoutComments(field);
    std::size_t at = text.size();
    for (std::size_t end = text.size(); end > 0; end = at) {
        const std::string_view word = WordBefore(text, end, at);
        if (word.empty()) break;
        zone = {0, at, word.size()};
        if (ZoneOfWord(word, zone.offsetMinutes)) {
            // Four digits after the sign the reader takes as they are.
            if ((word[0] == '+' || word[0] == '-') && word.size() == 5 && IsDigit(word[1])) zone.length = 0;
            return true;
        }
    }
    std::size_t lastAt = 0;
    const std::string_view last = WordBefore(text, text.size(), lastAt);
    if (last.size() == 1 && std::isalpha(static_cast<unsigned char>(last[0])) && last[0] != 'J' && last[0] != 'j') {
        zone = {0, lastAt, 1};
        return true;
    }
    return false;
}

// The instant of a date-time text whose zone is written anew as "+hhmm", for the reader.
bool InstantWithZone(std::string field, const FoundZone& zone, std::time_t& utc) {
    if (zone.length > 0) {
        char numeric[16];
        std::snprintf(numeric, sizeof numeric, "%c%02d%02d", zone.offsetMinutes < 0 ? '-' : '+',
                      std::abs(zone.offsetMinutes) / 60, std::abs(zone.offsetMinutes) % 60);
        field.replace(zone.at, zone.length, numeric);
    }
    return MimeMessage::ParseDate(field, utc);
}

// A wall time read as if at UTC, as the reader takes a text without a zone: the instant it is in the machine's
// zone, and that zone's offset then.
bool AtLocalZone(std::time_t wallAsUtc, std::time_t& utc, int& offsetMinutes) {
    std::tm wall{};
    if (gmtime_r(&wallAsUtc, &wall) == nullptr) return false;
    wall.tm_isdst = -1;
    const std::time_t local = std::mktime(&wall);
    if (local == static_cast<std::time_t>(-1)) return false;
    utc = local;
    offsetMinutes = static_cast<int>((wallAsUtc - local) / 60);
    return true;
}

// One date-time value with the zone it is written at; None when it is no date (or an impossible one, or one the
// IMAP text cannot hold).
DateSource DateValue(const std::string& value, Imap4Date& date) {
    FoundZone zone;
    std::time_t utc = 0;
    const bool zoned = FindZone(value, zone);
    if (!(zoned ? InstantWithZone(value, zone, utc) : MimeMessage::ParseDate(value, utc))) return DateSource::None;
    if (!zoned && !AtLocalZone(utc, utc, zone.offsetMinutes)) return DateSource::None;
    if (FormatImap4DateTime(utc, zone.offsetMinutes).empty()) return DateSource::None;
    date = {utc, static_cast<std::int16_t>(zone.offsetMinutes), true};
    return zoned ? DateSource::DateField : DateSource::DateFieldNoZone;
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

std::string Imap4Date::Text() const { return known ? FormatImap4DateTime(utc, offsetMinutes) : std::string(); }

DateSource MakeImap4Date(const MimeMessage& message, Imap4Date& date) {
    date = {};
    if (const DateSource source = DateValue(message.HeaderField("Date"), date); source != DateSource::None) {
        return source;
    }
    // Each relay writes its time after the last ";" of the Received field it adds: the newest is the arrival.
    for (const std::string& received : message.HeaderFields("Received")) {
        const std::size_t semicolon = received.rfind(';');
        Imap4Date arrival;
        if (semicolon == std::string::npos || DateValue(received.substr(semicolon + 1), arrival) == DateSource::None) {
            continue;
        }
        if (!date.known || arrival.utc > date.utc) date = arrival;
    }
    return date.known ? DateSource::Received : DateSource::None;
}

}  // namespace postlift::mail
