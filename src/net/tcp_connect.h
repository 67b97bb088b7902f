#pragma once
// Opening a TCP connection with a time-out.

#include <chrono>
#include <cstdint>
#include <string>

#include "net/socket_wait.h"
#include "platform/unique_fd.h"

namespace postlift::net {

// Resolves host and connects to each address in turn until one answers, all within timeout. On success socket
// holds the connected, non-blocking descriptor (TCP_NODELAY set: commands are small and strictly
// request-reply); on false error says why. Name resolution itself cannot be interrupted.
[[nodiscard]] bool ConnectTcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                              const StopCheck& stop, platform::UniqueFd& socket, std::string& error);

}  // namespace postlift::net
