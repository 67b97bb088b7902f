#pragma once
// The UTF-16LE byte form of texts, which the cipher's key derivation and string containers use.

#include <string>
#include <string_view>

namespace postlift::crypto {

// Two bytes per UTF-16 code unit, low byte first; no byte-order mark, no terminator.
[[nodiscard]] std::string ToUtf16LeBytes(std::string_view utf8);

}  // namespace postlift::crypto
