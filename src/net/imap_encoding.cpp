/*
 * Converts mailbox names between UTF-8 and modified UTF-7, quotes strings and checks date-times,
 * with no state beyond constant tables. Both name directions go through UTF-16: encoding gathers
 * runs of units that cannot stand for themselves and packs each run as base64, decoding unpacks
 * the runs into one buffer and then checks the surrogates over all of it. Failure is a false
 * return, and the output argument is written only once the input is known to be good, so it keeps
 * its earlier content otherwise.
 */
#include "net/imap_encoding.h"

#include <array>
#include <cstdint>

#include "common/text_utils.h"
#include "common/utf.h"

namespace postlift::net {
namespace {

constexpr std::string_view kModifiedBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

// Position in kModifiedBase64, or -1.
int Base64Value(char c) {
    const auto at = kModifiedBase64.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Packs one run of units, high bits first. For U+00E9 the 16 bits 0000000011101001 give 000000
// (A), 001110 (O) and a rest of 1001, which is filled up to 100100 (k), so the result is "&AOk-".
void AppendShifted(std::u16string_view units, std::string& out) {
    out += '&';
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (const char16_t unit : units) {
        // At most 4 bits are still waiting here, so 20 of the 32 are in use. Older bits drift out
        // at the top and the mask hides the rest.
        bits = (bits << 16) | unit;
        bitCount += 16;
        while (bitCount >= 6) {
            bitCount -= 6;
            out += kModifiedBase64[(bits >> bitCount) & 0x3F];
        }
    }
    if (bitCount > 0) out += kModifiedBase64[(bits << (6 - bitCount)) & 0x3F];
    out += '-';
}

// Decodes the base64 between "&" and "-" into UTF-16 units; false on stray bits or an odd byte count.
bool DecodeShifted(std::string_view shifted, std::u16string& units) {
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : shifted) {
        const int value = Base64Value(c);
        if (value < 0) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        // For "AOk" the third character brings the count to 18: one unit is taken and 2 zero bits
        // stay behind as padding.
        if (bitCount >= 16) {
            bitCount -= 16;
            units += static_cast<char16_t>((bits >> bitCount) & 0xFFFF);
        }
    }
    // What is left must be padding: fewer than 6 bits (else a byte was cut) and all zero.
    return bitCount < 6 && (bits & ((1U << bitCount) - 1)) == 0;
}

bool HasUnpairedSurrogate(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // The size test must come first, as a high surrogate may be the last unit.
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return true;
            // Steps over the low half, which would otherwise be reported as unpaired on the next
            // turn.
            ++i;
        }
    }
    return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the digits at text[at, at + count); -1 when one is not a digit.
int Number(std::string_view text, std::size_t at, std::size_t count) {
    // The caller must make sure that the range lies within text; nothing here checks it.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

bool EncodeModifiedUtf7(std::string_view utf8, std::string& encoded) {
    if (!common::IsValidUtf8(utf8)) return false;
    const std::u16string units = common::Utf8ToUtf16(utf8);
    encoded.clear();
    std::size_t runStart = 0;
    bool inRun = false;
    // Runs one step past the last unit so that a run reaching the end of the name is still written
    // out.
    for (std::size_t i = 0; i <= units.size(); ++i) {
        // The test against 0x80 has to precede the narrowing cast: U+0141 cut to 8 bits would pass
        // as "A".
        const bool direct = i < units.size() && units[i] < 0x80 && IsPrintableAscii(static_cast<char>(units[i]));
        if (i == units.size() || direct) {
            if (inRun) AppendShifted(std::u16string_view(units).substr(runStart, i - runStart), encoded);
            inRun = false;
            if (i == units.size()) break;
            encoded += static_cast<char>(units[i]);
            if (units[i] == u'&') encoded += '-';
        } else if (!inRun) {
            inRun = true;
            runStart = i;
        }
    }
    return true;
}

bool DecodeModifiedUtf7(std::string_view encoded, std::string& utf8) {
    std::u16string units;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (!IsPrintableAscii(c)) return false;
        if (c != '&') {
            units += static_cast<char16_t>(c);
            continue;
        }
        // "-" is not in the base64 alphabet, so the first one found ends the shift.
        const auto end = encoded.find('-', i + 1);
        if (end == std::string_view::npos) return false;
        if (end == i + 1) {
            units += u'&';
        } else if (!DecodeShifted(encoded.substr(i + 1, end - i - 1), units)) {
            return false;
        }
        // The loop's own increment then moves past the "-".
        i = end;
    }
    // Must precede the conversion, since half a pair has no valid UTF-8 form.
    if (HasUnpairedSurrogate(units)) return false;
    utf8 = common::Utf16ToUtf8(units);
    return true;
}

bool QuoteImapString(std::string_view text, std::string& quoted) {
    std::string result = "\"";
    for (const char c : text) {
        // The cast matters where char is signed: bytes above 0x7F would be negative there and pass
        // the comparison.
        if (c == '\r' || c == '\n' || c == '\0' || static_cast<unsigned char>(c) > 0x7F) return false;
        if (c == '\\' || c == '"') result += '\\';
        result += c;
    }
    quoted = result + '"';
    return true;
}

// The length is tested first, which keeps the fixed positions below and the ranges given to Number
// inside text.
bool IsImapDateTime(std::string_view text) {
    // "dd-Mon-yyyy hh:mm:ss +zzzz"
    //  0123456789012345678901234 5
    if (text.size() != 26 || text[2] != '-' || text[6] != '-' || text[11] != ' ' || text[14] != ':' ||
        text[17] != ':' || text[20] != ' ' || (text[21] != '+' && text[21] != '-')) {
        return false;
    }
    // " 7" and "07" both give 7; a blank followed by a non-digit gives -1 and fails the range
    // check.
    const int day = text[0] == ' ' ? Number(text, 1, 1) : Number(text, 0, 2);
    bool knownMonth = false;
    for (const auto month : kMonths) knownMonth = knownMonth || SameTextAscii(text.substr(3, 3), month);
    const int hour = Number(text, 12, 2);
    const int minute = Number(text, 15, 2);
    const int second = Number(text, 18, 2);
    const int zoneMinutes = Number(text, 24, 2);
    // Number gives -1 for non-digits, so the ">= 0" tests are what demand digits in the year and
    // the zone hours. Second 60 leaves room for a leap second.
    return day >= 1 && day <= 31 && knownMonth && Number(text, 7, 4) >= 0 && hour >= 0 && hour <= 23 && minute >= 0 &&
           minute <= 59 && second >= 0 && second <= 60 && Number(text, 22, 2) >= 0 && zoneMinutes >= 0 &&
           zoneMinutes <= 59;
}

}  // namespace postlift::net
