#pragma once
// Stable short names derived from long texts (lock file names).

#include <string>
#include <string_view>

namespace postlift::platform {

// 64-bit FNV-1a of the bytes, as 16 lower-case hexadecimal digits; the same on every run and machine.
[[nodiscard]] std::string Fnv1a64Hex(std::string_view text);

}  // namespace postlift::platform
