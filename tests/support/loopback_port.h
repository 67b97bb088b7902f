#pragma once
// Sockets on 127.0.0.1 for the tests' own servers, and ports for connections that must fail.

#include <cstdint>

#include "platform/unique_fd.h"

namespace postlift::test {

// A socket listening on 127.0.0.1 at a port of the system's choosing, which goes to port; invalid (port 0) when
// that fails.
[[nodiscard]] platform::UniqueFd ListenOnLoopback(std::uint16_t& port, int backlog = 4);
// A loopback port where nothing listens: bound for a moment, then given back.
[[nodiscard]] std::uint16_t UnusedLoopbackPort();

}  // namespace postlift::test
