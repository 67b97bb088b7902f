#pragma once
// MD5 of a text's 7-bit form as 32 lower-case hexadecimal digits.

#include <string>

// Each UTF-16 code unit below 128 becomes that byte, every other one "?", so ids stay the same
// whatever the text's other characters. Empty only when MD5 is unavailable. Never throws.
[[nodiscard]] std::string Md5Hex(const std::string& text);
