#pragma once
// Small text helpers shared by every folder. "Blank" means a byte up to U+0020 (spaces and control
// characters); case folding touches only the ASCII letters, so UTF-8 sequences pass through intact.

#include <cstdint>
#include <string>
#include <string_view>

namespace postlift::common {

// A-Z to a-z; every other value unchanged.
[[nodiscard]] constexpr char32_t ToLowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

}  // namespace postlift::common

// s without leading and trailing bytes up to U+0020.
[[nodiscard]] std::string Trim(std::string_view s);

// True when s (trimmed first when trim is true) is empty.
[[nodiscard]] bool IsBlank(std::string_view s, bool trim = true);
[[nodiscard]] bool HasText(std::string_view s, bool trim = true);

// s with the first (or every) occurrence of oldText replaced by newText. Without caseSensitive only ASCII
// letters are folded. An empty oldText leaves s as it is.
[[nodiscard]] std::string ReplaceString(std::string_view s, std::string_view oldText, std::string_view newText,
                                        bool caseSensitive, bool replaceAll);

[[nodiscard]] std::string IfThenStr(bool condition, std::string_view ifTrue, std::string_view ifFalse);
[[nodiscard]] int IfThenInt(bool condition, int ifTrue, int ifFalse);

// Parses a signed 32-bit integer: leading blanks, an optional sign, then decimal digits or hexadecimal
// digits after "$" or "0x". Anything after the digits, or a value out of range, fails.
[[nodiscard]] bool TryParseInteger(std::string_view text, std::int32_t& value);

// Ordinal byte comparison with a-z folded to A-Z: <0, 0 or >0. The one comparison for file names that
// the upload mark and the skip list are checked with, so that both agree on every platform.
[[nodiscard]] int CompareTextAscii(std::string_view a, std::string_view b);
[[nodiscard]] bool SameTextAscii(std::string_view a, std::string_view b);
// Whether text holds needle with a-z folded to A-Z; an empty needle never matches.
[[nodiscard]] bool ContainsTextAscii(std::string_view text, std::string_view needle);
