/*
 * Turns message text into valid UTF-8: input that passes the check is copied as is, and only the
 * rest is repaired or decoded.
 */
#include "mail/mime_text.h"

#include "common/utf.h"
#include "mail/gmime_handles.h"

namespace postlift::mail {

std::string ValidUtf8(std::string_view text) {
    if (common::IsValidUtf8(text)) return std::string(text);
    return common::Utf16ToUtf8(common::Utf8ToUtf16(text));
}

std::string EightBitToUtf8(GMimeParserOptions* options, std::string_view bytes) {
    if (common::IsValidUtf8(bytes)) return std::string(bytes);
    const GCharPtr decoded(g_mime_utils_decode_8bit(options, bytes.data(), bytes.size()));
    // The decoded text is checked once more, and a NULL result becomes an empty string.
    return FromGMime(decoded.get());
}

std::string FromGMime(const char* text) { return text != nullptr ? ValidUtf8(text) : std::string(); }

}  // namespace postlift::mail
