/*
 * Builds form bodies and query text by escaping byte by byte, so a multi-byte UTF-8 character
 * becomes several %XX groups.
 */
#include "net/url_encoding.h"

namespace postlift::net {
namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Unsigned, so that the shift gives a table index from 0 to 15: 0xE9 yields 14 and 9,
        // written %E9, while a negative char would index before the table.
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string EncodeForm(const FormFields& fields) {
    std::string body;
    for (const auto& field : fields) {
        if (field.value.empty()) continue;
        // Tests body rather than the position, because skipped fields ahead of the first written
        // one must not leave a leading &.
        if (!body.empty()) body += '&';
        body += PercentEncode(field.name);
        body += '=';
        body += PercentEncode(field.value);
    }
    return body;
}

}  // namespace postlift::net
