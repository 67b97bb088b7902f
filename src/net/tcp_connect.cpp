/*
 * Turns a host name and port into a connected non-blocking socket. The resolver's addresses are
 * tried one after the other, in the order it returned them, and the first that connects wins. A
 * refused address only moves the loop on, whereas a failed wait ends the whole attempt, because
 * the deadline and the stop request are shared by all addresses. The error text is overwritten on
 * each failure, so the caller sees the last one.
 */
#include "net/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace postlift::net {
namespace {

struct AddressInfoFree {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};
using AddressInfoPtr = std::unique_ptr<addrinfo, AddressInfoFree>;

// The socket's pending connect result: 0 when connected, else the errno value.
int ConnectResult(int fd) {
    int result = 0;
    socklen_t length = sizeof(result);
    // Reading SO_ERROR also clears it, so the value has to be kept from this one call.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) == 0 ? result : errno;
}

}  // namespace

bool ConnectTcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout, const StopCheck& stop,
                platform::UniqueFd& socket, std::string& error) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int result = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); result != 0) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(result);
        return false;
    }
    const AddressInfoPtr addresses(found);

    // Set once, after name resolution, and shared by all addresses: of 10 s, a first address
    // refused after 3 s leaves 7 s to the next.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    error = "no address for " + where;
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
        platform::UniqueFd candidate(
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol));
        if (!candidate.Valid()) {
            error = "cannot create a socket for " + where + ": " + std::strerror(errno);
            continue;
        }
        int result = ::connect(candidate.Get(), address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (result == EINPROGRESS) {
            if (const WaitResult waited = WaitForSocket(candidate.Get(), true, deadline, stop);
                waited != WaitResult::Ready) {
                error = "cannot connect to " + where + ": " + WaitFailureText(waited, timeout);
                return false;  // the time is used up or the user stopped: no point in trying further addresses
            }
            // Writable only means that the attempt has ended; a refused connection gets here too,
            // and SO_ERROR tells the two apart.
            result = ConnectResult(candidate.Get());
        }
        if (result != 0) {
            error = "cannot connect to " + where + ": " + std::strerror(result);
            continue;
        }
        const int on = 1;
        ::setsockopt(candidate.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // The caller's socket is assigned nowhere else, so a false return leaves it as it was.
        socket = std::move(candidate);
        error.clear();
        return true;
    }
    return false;
}

}  // namespace postlift::net
