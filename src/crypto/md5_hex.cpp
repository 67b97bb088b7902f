/*
 * Narrows a text to 7-bit bytes, hashes them and spells the digest in hexadecimal, high half of
 * each byte first.
 */
#include "crypto/md5_hex.h"

#include <exception>

#include "common/utf.h"
#include "crypto/digest.h"

std::string Md5Hex(const std::string& text) {
    try {
        std::string ascii;
        // A character beyond U+FFFF arrives as two code units and so gives two question marks.
        for (const char16_t unit : postlift::common::Utf8ToUtf16(text)) {
            ascii += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        constexpr char kHexDigits[] = "0123456789abcdef";
        std::string hex;
        for (const unsigned char byte : postlift::crypto::Md5Of(ascii)) {
            hex += kHexDigits[byte >> 4];
            hex += kHexDigits[byte & 0x0F];
        }
        return hex;
    } catch (const std::exception&) {
        return {};
    }
}
