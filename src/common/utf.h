#pragma once
// Conversions between UTF-8 (the program's text form) and UTF-16 (the form of some stored data).

#include <cstddef>
#include <string>
#include <string_view>

namespace postlift::common {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view text);

// Ill-formed input sequences become U+FFFD, so the conversions never fail.
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

// Code points of a UTF-8 text for matching one character at a time. An ill-formed byte becomes
// U+DC80..U+DCFF (one per byte, the "surrogate escape" convention), so distinct bytes stay distinct.
[[nodiscard]] std::u32string Utf8ToCodePoints(std::string_view text);

// The longest prefix of a UTF-8 text that holds at most maxCodePoints code points.
[[nodiscard]] std::string_view Utf8Prefix(std::string_view text, std::size_t maxCodePoints);

}  // namespace postlift::common
