/*
 * Splits code units arithmetically, so the byte order is the same on any machine: U+20AC becomes
 * AC 20.
 */
#include "crypto/utf16le.h"

#include "common/utf.h"

namespace postlift::crypto {

std::string ToUtf16LeBytes(std::string_view utf8) {
    const std::u16string units = common::Utf8ToUtf16(utf8);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

}  // namespace postlift::crypto
