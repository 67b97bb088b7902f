#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) over streams: the text form of cipher containers.

#include <cstdint>
#include <iosfwd>
#include <string>

// Encodes source from its read position to its end. Characters are one byte each, or UTF-16LE code
// units when oneByteChars is false; with lineLength (rounded down to a multiple of 4) positive, CR LF
// goes before each group that would pass it, never at the end. Returns the number of bytes written.
std::int64_t Base64EncodeStream(std::istream& source, std::ostream& dest, bool oneByteChars, std::int32_t lineLength);

// Decodes source from its read position; a zero second byte selects UTF-16LE text (low bytes read).
// CR and LF are skipped where a group would start. Returns the number of bytes written, or minus the
// number of characters outside the alphabet (decoding goes on past them).
[[nodiscard]] std::int64_t Base64DecodeStream(std::istream& source, std::ostream& dest);

// The base64 of source's remaining bytes, one line.
[[nodiscard]] std::string Base64EncodeToString(std::istream& source);

// Decodes a text via its UTF-16LE form, with the result of Base64DecodeStream.
[[nodiscard]] std::int64_t Base64DecodeString(const std::string& text, std::ostream& dest);
