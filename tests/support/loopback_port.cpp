/*
 * Makes TCP sockets bound to the loopback address. Both public functions open a close-on-exec
 * socket and hand it to BindLoopback, which reports the port; one then listens, the other lets its
 * socket go again.
 */
#include "support/loopback_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace postlift::test {
namespace {

// Binds socket to 127.0.0.1 at a port the system picks; 0 when that fails.
std::uint16_t BindLoopback(const platform::UniqueFd& socket) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Order matters: bind with port 0 picks the port, and getsockname then writes it into address.
    const bool bound = socket.Valid() &&
                       ::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
    return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace

platform::UniqueFd ListenOnLoopback(std::uint16_t& port, int backlog) {
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    port = BindLoopback(listener);
    // Port 0 stands for failure, so a failed listen resets it as well.
    if (port == 0 || ::listen(listener.Get(), backlog) != 0) {
        port = 0;
        return {};
    }
    return listener;
}

std::uint16_t UnusedLoopbackPort() {
    // Bound but not listening; the port is free again once probe is destroyed at the return.
    const platform::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const std::uint16_t port = BindLoopback(probe);
    EXPECT_NE(port, 0) << "no loopback port to bind";
    return port;
}

}  // namespace postlift::test
