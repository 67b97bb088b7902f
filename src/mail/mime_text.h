#pragma once
// Text taken out of a message made into valid UTF-8. Internal to src/mail.

#include <gmime/gmime.h>

#include <string>
#include <string_view>

namespace postlift::mail {

// The text when it is valid UTF-8; otherwise every ill-formed sequence becomes U+FFFD.
[[nodiscard]] std::string ValidUtf8(std::string_view text);

// Raw header or body bytes in no declared charset: kept when valid UTF-8, else decoded with the parser
// options' fallback charsets. Encoded words are left as they are.
[[nodiscard]] std::string EightBitToUtf8(GMimeParserOptions* options, std::string_view bytes);

// A string GMime returned (NULL for none), as valid UTF-8.
[[nodiscard]] std::string FromGMime(const char* text);

}  // namespace postlift::mail
