/*
 * Turns date-time values into text by a pattern, and reads slash-and-colon date text back.
 * Formatting decodes the value once into its fields, then walks the pattern from left to right and
 * writes a field for each token it recognises. Parsing moves one position through the trimmed
 * text, field by field, and leaves the range checks to TryEncodeDateTime.
 */
#include "common/date_time_text.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "common/text_utils.h"

namespace postlift::common {
namespace {

std::string Padded(int number, std::size_t width) {
    std::string digits = std::to_string(number);
    // A number wider than width is kept whole: 7 at width 2 gives "07", while 12 at width 1 gives
    // "12".
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Reads the digits at pos and the separator after them (none for the last field).
bool ReadField(std::string_view text, std::size_t& pos, char separator, int& field) {
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    if (begin == end || *begin < '0' || *begin > '9') return false;  // from_chars would take a sign
    const auto [next, error] = std::from_chars(begin, end, field);
    // A run of digits too large for an int ends here, so an overlong field is refused.
    if (error != std::errc()) return false;
    pos = static_cast<std::size_t>(next - text.data());
    if (separator == '\0') return true;
    if (pos == text.size() || text[pos] != separator) return false;
    ++pos;
    return true;
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    DecodeDateTime(value, year, month, day, hour, minute, second, millisecond);
    struct Field {
        char letter;
        int value;
    };
    // "y" and "z" are not in this table because they count only as the runs "yyyy" and "zzz",
    // tested first; a shorter run such as "yy" is copied as plain text.
    const std::array<Field, 5> fields{{{'m', month}, {'d', day}, {'h', hour}, {'n', minute}, {'s', second}}};
    std::string out;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const std::string_view rest = pattern.substr(pos);
        if (rest.starts_with("yyyy")) {
            out += Padded(year, 4);
            pos += 4;
            continue;
        }
        if (rest.starts_with("zzz")) {
            out += Padded(millisecond, 3);
            pos += 3;
            continue;
        }
        const auto field =
            std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.letter == rest[0]; });
        if (field == fields.end()) {
            out += rest[0];
            ++pos;
            continue;
        }
        // Takes at most two letters at a time, so with month 3 "mm" gives "03" and "mmm" gives
        // "033".
        const bool doubled = rest.size() > 1 && rest[1] == rest[0];
        out += Padded(field->value, doubled ? 2 : 1);
        pos += doubled ? 2 : 1;
    }
    return out;
}

bool TryParseDateTime(std::string_view text, TDateTime& value) {
    const std::string trimmed = Trim(text);
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadField(trimmed, pos, '/', year) || !ReadField(trimmed, pos, '/', month) ||
        !ReadField(trimmed, pos, '\0', day)) {
        return false;
    }
    if (pos < trimmed.size()) {
        const std::size_t timeStart = trimmed.find_first_not_of(" \t", pos);
        // At least one blank must divide the date from the time: in "2024/1/5x" the search stops
        // at pos itself and the text is refused.
        if (timeStart == pos || timeStart == std::string::npos) return false;
        pos = timeStart;
        if (!ReadField(trimmed, pos, ':', hour) || !ReadField(trimmed, pos, '\0', minute)) return false;
        if (pos < trimmed.size()) {
            if (trimmed[pos] != ':') return false;
            ++pos;
            if (!ReadField(trimmed, pos, '\0', second) || pos != trimmed.size()) return false;
        }
    }
    // Only the shape has been checked so far: "2024/13/1" gets here and is refused for its month.
    return TryEncodeDateTime(year, month, day, hour, minute, second, 0, value);
}

}  // namespace postlift::common
