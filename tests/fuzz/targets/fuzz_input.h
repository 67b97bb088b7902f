#pragma once
// Reading one fuzz input as text, and cutting it into the parts a target needs (a key and a value, a mask and a
// name): a part is one line, so that seeds stay readable and the fuzzer can move the cut freely.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace postlift::fuzz {

[[nodiscard]] inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text up to the first LF (without it), taken off rest; all of rest when it holds no LF.
[[nodiscard]] std::string_view TakeLine(std::string_view& rest);

}  // namespace postlift::fuzz
