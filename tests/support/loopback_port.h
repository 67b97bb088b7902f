#pragma once
// A port on 127.0.0.1 for tests of connections that must fail.

#include <cstdint>

namespace postlift::test {

// A loopback port where nothing listens: bound for a moment, then given back.
[[nodiscard]] std::uint16_t UnusedLoopbackPort();

}  // namespace postlift::test
