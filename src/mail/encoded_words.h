#pragma once
// RFC 2047 encoded words in header text: decoded as mailers really write them (a text folded into several
// words, a multibyte character cut between two words, Japanese charsets), and written.

#include <functional>
#include <string>
#include <string_view>

namespace postlift::mail {

// Header text with its encoded words decoded, as UTF-8. Adjacent words of one charset are joined as bytes before
// the conversion, so a character split across them survives; white space between two encoded words is dropped.
// A word that is malformed, or whose charset or bytes cannot be converted, stays as written. The text outside
// encoded words goes through plainToUtf8 (raw 8-bit header bytes need the message's fallback charsets).
[[nodiscard]] std::string DecodeEncodedWords(std::string_view text,
                                             const std::function<std::string(std::string_view)>& plainToUtf8);

// Whether the bytes are text in CP932 (Shift_JIS with the vendor rows phones use) throughout.
[[nodiscard]] bool IsCp932Text(std::string_view bytes);

// The bytes as "B" encoded words of the charset ("UTF-8", or "Shift_JIS" for CP932 bytes), each within the 75
// characters a word may have and holding whole characters, joined by "\n " (a fold). "" for no bytes.
[[nodiscard]] std::string EncodeWords(std::string_view bytes, std::string_view charset);

}  // namespace postlift::mail
