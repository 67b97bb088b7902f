#include "net/ftp_listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <optional>

namespace postlift::net {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Splits off the next whitespace-separated field; rest starts at its end.
std::string_view NextField(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && IsSpace(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !IsSpace(rest[end])) ++end;
    const std::string_view field = rest.substr(start, end - start);
    // The separator stays at the front of rest, so ParseUnixLine can tell the one space before a
    // name from spaces that belong to it. At the end of the text the field comes back empty.
    rest.remove_prefix(end);
    return field;
}

std::optional<std::uint64_t> ParseSize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits: "4096" passes, while "12k", "-1" and
    // 18446744073709551616 (2^64) give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has. Only
    // ASCII letters are folded, whatever the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::optional<int> ParseNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "Dec 15 05:54" (within the last half year: this year, or the last when that would lie ahead) or "Dec 15 2024".
TDateTime UnixListDate(std::string_view monthName, std::string_view dayText, std::string_view timeOrYear) {
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto month = std::find_if(kMonths.begin(), kMonths.end(),
                                    [monthName](std::string_view m) { return EqualsNoCase(m, monthName); });
    const auto day = ParseNumber(dayText);
    if (month == kMonths.end() || !day) return 0;
    const int monthNumber = static_cast<int>(month - kMonths.begin()) + 1;
    // "05:54" has five characters with a colon in the third place; anything else is read as a
    // year.
    if (timeOrYear.size() == 5 && timeOrYear[2] == ':') {
        const auto hour = ParseNumber(timeOrYear.substr(0, 2));
        const auto minute = ParseNumber(timeOrYear.substr(3));
        if (!hour || !minute) return 0;
        int year = 0, thisMonth = 0, thisDay = 0, h = 0, m = 0, sec = 0, ms = 0;
        const TDateTime now = NowLocal();
        DecodeDateTime(now, year, thisMonth, thisDay, h, m, sec, ms);
        const TDateTime date = EncodeDateTime(year, monthNumber, *day, *hour, *minute, 0, 0);
        // Read on 2 January 2026, "Dec 15 05:54" first becomes December 2026, which lies ahead, so
        // 2025 is used. The margin of 1 keeps a file in this year when the server's clock runs
        // slightly ahead of the local one.
        return date > now + 1 ? EncodeDateTime(year - 1, monthNumber, *day, *hour, *minute, 0, 0) : date;
    }
    const auto year = ParseNumber(timeOrYear);
    return year ? EncodeDateTime(*year, monthNumber, *day, 0, 0, 0, 0) : 0;
}

// "12-15-26" and "05:56AM"; two-digit years from 1970 to 2069.
TDateTime DosListDate(std::string_view date, std::string_view time) {
    const auto month = ParseNumber(date.substr(0, 2));
    const auto day = ParseNumber(date.substr(3, 2));
    const auto yearText = date.substr(6);
    const auto year = ParseNumber(yearText);
    auto hour = ParseNumber(time.substr(0, 2));
    const auto minute = ParseNumber(time.substr(3, 2));
    if (!month || !day || !year || !hour || !minute) return 0;
    const std::string_view half = time.substr(5);
    // "05:56PM" becomes 17 and "12:10AM" becomes 0, while "12:10PM" stays 12.
    if (EqualsNoCase(half, "PM") && *hour < 12) *hour += 12;
    if (EqualsNoCase(half, "AM") && *hour == 12) *hour = 0;
    // The length of the text decides, not its value: "26" gives 2026, "85" gives 1985, and "2026"
    // is taken as it stands.
    const int fullYear = yearText.size() == 2 ? (*year < 70 ? 2000 : 1900) + *year : *year;
    return EncodeDateTime(fullYear, *month, *day, *hour, *minute, 0, 0);
}

// MLSD's "modify" fact: "YYYYMMDDHHMMSS" with optional fraction, in UTC.
TDateTime MlsdDate(std::string_view value) {
    if (value.size() < 14) return 0;
    std::tm fields{};
    const auto part = [value](std::size_t at, std::size_t length) { return ParseNumber(value.substr(at, length)); };
    const auto year = part(0, 4), month = part(4, 2), day = part(6, 2);
    const auto hour = part(8, 2), minute = part(10, 2), second = part(12, 2);
    if (!year || !month || !day || !hour || !minute || !second) return 0;
    // std::tm counts years from 1900 and months from 0, so 2026 is stored as 126 and December as
    // 11.
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    fields.tm_hour = *hour;
    fields.tm_min = *minute;
    fields.tm_sec = *second;
    // timegm reads the fields as UTC; mktime would take them as local time and shift the result by
    // the zone's offset.
    return FromTimeT(::timegm(&fields));
}

FtpEntryKind UnixKind(char type) {
    switch (type) {
        case '-':
            return FtpEntryKind::File;
        case 'd':
            return FtpEntryKind::Directory;
        case 'l':
            return FtpEntryKind::Link;
        default:
            return FtpEntryKind::Other;
    }
}

// "drwxr-xr-x 2 owner group 4096 Dec 15 05:54 name". Devices show "major, minor" where others show a size.
bool ParseUnixLine(std::string_view line, FtpEntry& entry) {
    std::string_view rest = line;
    const std::string_view mode = NextField(rest);
    // One type letter and nine permission characters make ten; a longer field passes, since some
    // servers append a mark such as "+".
    if (mode.size() < 10 || std::string_view("-dlcbps").find(mode[0]) == std::string_view::npos) return false;
    NextField(rest);  // link count
    NextField(rest);  // owner
    NextField(rest);  // group
    std::string_view size = NextField(rest);
    const bool device = mode[0] == 'c' || mode[0] == 'b';
    if (device && size.ends_with(',')) NextField(rest);  // "1, 3": the minor number is a field of its own
    const std::string_view month = NextField(rest);
    const std::string_view day = NextField(rest);
    const std::string_view timeOrYear = NextField(rest);
    // Once the text runs out every further field is empty, so testing the last one covers those
    // before it.
    if (timeOrYear.empty()) return false;
    // Exactly one space before the name: the name itself may begin with spaces.
    if (rest.size() < 2 || !IsSpace(rest[0])) return false;
    std::string_view name = rest.substr(1);
    // From here on entry is being filled, so a false further down leaves it partly written.
    // ParseFtpListing uses a fresh entry for each line.
    entry.kind = UnixKind(mode[0]);
    entry.modified = UnixListDate(month, day, timeOrYear);
    if (entry.kind == FtpEntryKind::Link) {
        // The cut is at the first arrow: "cur -> v2" gives "cur", and the target is discarded.
        const std::size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    entry.size = 0;
    // For a device the field holds the major number, so the size stays 0. For the rest it must be
    // a number, which also refuses lines with shifted columns: without a group column, "Dec" would
    // land here.
    if (!device) {
        const auto value = ParseSize(size);
        if (!value) return false;
        entry.size = *value;
    }
    entry.name = name;
    return true;
}

// "12-15-26  05:56AM       <DIR>          sub" or "12-15-26  05:56AM  5368709120 big.eml" (IIS style).
bool ParseDosLine(std::string_view line, FtpEntry& entry) {
    std::string_view rest = line;
    const std::string_view date = NextField(rest);
    const std::string_view time = NextField(rest);
    // DosListDate cuts both fields at fixed positions and relies on these lengths and separators.
    if (date.size() < 8 || date[2] != '-' || date[5] != '-' || time.size() < 6 || time[2] != ':') return false;
    const std::string_view sizeOrDir = NextField(rest);
    while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) return false;
    // Any other word in this column is no number, so it refuses the line.
    if (sizeOrDir == "<DIR>") {
        entry.kind = FtpEntryKind::Directory;
        entry.size = 0;
    } else {
        const auto value = ParseSize(sizeOrDir);
        if (!value) return false;
        entry.kind = FtpEntryKind::File;
        entry.size = *value;
    }
    entry.name = rest;
    entry.modified = DosListDate(date, time);
    return true;
}

FtpEntryKind MlsdKind(std::string_view type, std::string& name) {
    if (EqualsNoCase(type, "file")) return FtpEntryKind::File;
    if (EqualsNoCase(type, "dir")) return FtpEntryKind::Directory;
    if (EqualsNoCase(type, "cdir") || EqualsNoCase(type, "pdir")) {
        // The server may send a path as the name of these two. The fixed names let ParseFtpListing
        // leave them out without counting them as dropped.
        name = EqualsNoCase(type, "cdir") ? "." : "..";
        return FtpEntryKind::Directory;
    }
    // "OS.unix=slink:target" (one server) or "OS.unix=symlink" (another).
    if (StartsWithNoCase(type, "OS.unix=slink") || StartsWithNoCase(type, "OS.unix=symlink")) {
        return FtpEntryKind::Link;
    }
    return FtpEntryKind::Other;
}

}  // namespace

bool IsBareFtpDirectoryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

bool IsBareFtpName(std::string_view name) {
    return name.find("..") == std::string_view::npos && IsBareFtpDirectoryName(name);
}

bool ParseFtpListLine(std::string_view line, FtpEntry& entry) {
    if (line.empty()) return false;
    // A DOS line begins with the digits of its date, a Unix line with a type letter or "-".
    return line[0] >= '0' && line[0] <= '9' ? ParseDosLine(line, entry) : ParseUnixLine(line, entry);
}

bool ParseFtpMlsdLine(std::string_view line, FtpEntry& entry) {
    // RFC 3659 section 7.2: the facts end with ";", then one space and the name, which may hold ";" and spaces.
    const std::size_t gap = line.find("; ");
    if (gap == std::string_view::npos || gap + 2 >= line.size()) return false;
    std::string name(line.substr(gap + 2));
    // The closing ";" is kept, so the last fact is cut off like the others. "type=file;size=5; a;
    // b.txt" gives the facts "type=file;size=5;" and the name "a; b.txt".
    std::string_view facts = line.substr(0, gap + 1);
    std::optional<std::string_view> type;
    std::uint64_t size = 0;
    TDateTime modified = 0;
    while (!facts.empty()) {
        const std::size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        facts.remove_prefix(end == std::string_view::npos ? facts.size() : end + 1);
        const std::size_t equals = fact.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view key = fact.substr(0, equals);
        const std::string_view value = fact.substr(equals + 1);
        if (EqualsNoCase(key, "type")) {
            type = value;
        } else if (EqualsNoCase(key, "size") || EqualsNoCase(key, "sizd")) {
            // A bad size refuses the line, unlike a bad "modify". Facts with other keys are
            // skipped.
            const auto parsed = ParseSize(value);
            if (!parsed) return false;
            size = *parsed;
        } else if (EqualsNoCase(key, "modify")) {
            modified = MlsdDate(value);
        }
    }
    if (!type) return false;
    // This must come before name is moved into entry, as MlsdKind may replace it. entry is
    // untouched until here, so a refused line leaves it as it was.
    entry.kind = MlsdKind(*type, name);
    entry.size = entry.kind == FtpEntryKind::Directory ? 0 : size;
    entry.modified = modified;
    entry.name = std::move(name);
    return true;
}

FtpListing ParseFtpListing(std::string_view body, FtpListFormat format) {
    FtpListing listing;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || (format == FtpListFormat::List && line.starts_with("total "))) continue;
        FtpEntry entry;
        const bool parsed =
            format == FtpListFormat::Mlsd ? ParseFtpMlsdLine(line, entry) : ParseFtpListLine(line, entry);
        if (parsed && (entry.name == "." || entry.name == "..")) continue;
        const bool bare =
            entry.kind == FtpEntryKind::Directory ? IsBareFtpDirectoryName(entry.name) : IsBareFtpName(entry.name);
        if (!parsed || !bare) {
            ++listing.dropped;
            continue;
        }
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

}  // namespace postlift::net
