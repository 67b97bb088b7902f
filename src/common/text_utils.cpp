#include "common/text_utils.h"

#include <algorithm>
#include <limits>

using postlift::common::ToLowerAscii;

namespace {

// Control characters such as tab and line feed count as blank. The cast matters where char is
// signed: bytes from 0x80 up would be negative and pass as blank.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

unsigned char FoldByte(char c) { return static_cast<unsigned char>(ToLowerAscii(static_cast<unsigned char>(c))); }

std::size_t FindText(std::string_view s, std::string_view what, std::size_t from, bool caseSensitive) {
    // from must not exceed s.size(), or the iterator below would be formed past the end;
    // ReplaceString keeps to this because a hit ends within s.
    if (caseSensitive) return s.find(what, from);
    const auto it = std::search(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), what.begin(), what.end(),
                                [](char a, char b) { return FoldByte(a) == FoldByte(b); });
    return it == s.end() ? std::string_view::npos : static_cast<std::size_t>(it - s.begin());
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = static_cast<char>(FoldByte(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

}  // namespace

std::string Trim(std::string_view s) {
    const auto first = std::find_if_not(s.begin(), s.end(), IsBlankChar);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), IsBlankChar).base();
    // In text of blanks alone, first is at the end and last at the beginning, so the result is
    // empty.
    return first < last ? std::string(first, last) : std::string();
}

bool IsBlank(std::string_view s, bool trim) { return trim ? std::all_of(s.begin(), s.end(), IsBlankChar) : s.empty(); }

bool HasText(std::string_view s, bool trim) { return !IsBlank(s, trim); }

std::string ReplaceString(std::string_view s, std::string_view oldText, std::string_view newText, bool caseSensitive,
                          bool replaceAll) {
    // An empty oldText would be found at pos again and again without moving it on, and the loop
    // would not end.
    if (oldText.empty()) return std::string(s);
    std::string result;
    std::size_t pos = 0;
    for (std::size_t hit = FindText(s, oldText, pos, caseSensitive); hit != std::string_view::npos;
         hit = FindText(s, oldText, pos, caseSensitive)) {
        result.append(s.substr(pos, hit - pos)).append(newText);
        // Goes on after the replaced text in s, so newText is not searched itself: "a" to "aa"
        // turns "aa" into "aaaa".
        pos = hit + oldText.size();
        if (!replaceAll) break;
    }
    result.append(s.substr(pos));
    return result;
}

std::string IfThenStr(bool condition, std::string_view ifTrue, std::string_view ifFalse) {
    return std::string(condition ? ifTrue : ifFalse);
}

int IfThenInt(bool condition, int ifTrue, int ifFalse) { return condition ? ifTrue : ifFalse; }

bool TryParseInteger(std::string_view text, std::int32_t& value) {
    std::size_t pos = 0;
    while (pos < text.size() && IsBlankChar(text[pos])) ++pos;
    bool negative = false;
    // Takes one sign at most; a second one is refused below because it is no digit.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int base = 10;
    if (text.substr(pos, 1) == "$") {
        base = 16, pos += 1;
    } else if (text.substr(pos, 2) == "0x" || text.substr(pos, 2) == "0X") {
        base = 16, pos += 2;
    }
    // Refuses text without digits: "", "-", "$" and "0x".
    if (pos == text.size()) return false;
    // Accumulate the magnitude in 64 bits; the first digit past 2^31 stops it before it can overflow.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigitValue(text[pos]);
        // "1F" without a prefix fails here, since 15 is not below base 10, and so does a trailing
        // blank.
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) return false;
    }
    // The magnitude 2^31 fits only below zero: "-2147483648" is accepted and "2147483648" refused.
    if (!negative && magnitude == kLimit) return false;
    // value is written only here, so a failed parse leaves the caller's variable as it was.
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

int CompareTextAscii(std::string_view a, std::string_view b) {
    // a-z fold to A-Z (not the other way), so "_", "[" and the like sort after the letters, as in the
    // progress files that the Windows version keeps.
    const auto foldUpper = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte);
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = foldUpper(a[i]);
        const unsigned char y = foldUpper(b[i]);
        // The bytes are compared unsigned, so those of non-ASCII characters sort after all ASCII
        // ones.
        if (x != y) return x < y ? -1 : 1;
    }
    // Reached when one text begins with the other; the shorter comes first, "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    // Folding does not change the length, so texts of different length are settled without
    // comparing bytes.
    return a.size() == b.size() && CompareTextAscii(a, b) == 0;
}

bool ContainsTextAscii(std::string_view text, std::string_view needle) {
    if (needle.empty()) return false;
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (SameTextAscii(text.substr(at, needle.size()), needle)) return true;
    }
    return false;
}
