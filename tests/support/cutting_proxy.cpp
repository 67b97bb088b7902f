/*
 * An acceptor thread takes connections on a loopback port and gives each its own relay thread,
 * which connects upstream and passes bytes both ways until an end closes, a cut comes or the proxy
 * is destroyed. A received chunk goes through Spend, which counts it and may cut, then, if it came
 * from the client, through Pace, and then to the other end. Budget, rate and cut generation are
 * shared by the relays, so limits hold over all connections together.
 */
#include "support/cutting_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "support/loopback_port.h"

namespace postlift::test {
namespace {

platform::UniqueFd ConnectUpstream(std::uint16_t port) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (!socket.Valid() || ::connect(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return socket;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error; without it SIGPIPE could end the whole test process.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

CuttingProxy::CuttingProxy(std::uint16_t upstreamPort)
    : m_upstreamPort(upstreamPort), m_listener(ListenOnLoopback(m_port, 16)) {
    int pipeEnds[2];
    // O_CLOEXEC matters here: a child process that inherited the write end would hold the pipe
    // open, and closing ours would wake nobody.
    if (!m_listener.Valid() || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "the proxy cannot listen on 127.0.0.1";
        return;
    }
    m_stopRead = platform::UniqueFd(pipeEnds[0]);
    m_stopWrite = platform::UniqueFd(pipeEnds[1]);
    m_acceptor = std::thread([this] { Accept(); });
}

CuttingProxy::~CuttingProxy() {
    // Closing the write end wakes every poll: the acceptor and each relay end.
    (void)m_stopWrite.Close();
    // The acceptor is joined first, so that nothing adds to m_relays while it is walked.
    if (m_acceptor.joinable()) m_acceptor.join();
    const std::lock_guard lock(m_threadsMutex);
    for (auto& relay : m_relays) relay.join();
}

void CuttingProxy::Arm(std::uint64_t bytes) {
    // Cleared before the budget is set, or a cut made at once by a running relay would be wiped
    // out.
    m_cut = false;
    m_budget = static_cast<std::int64_t>(bytes);
}

bool CuttingProxy::Spend(std::uint64_t bytes) {
    m_relayed += bytes;
    if (m_budget.load() < 0) return false;
    // fetch_sub returns the value before the subtraction. With a budget of 1000, a chunk of 600
    // passes and leaves 400; the next 600 finds 400 and cuts. The chunk that crosses the limit is
    // dropped whole, and one that fits exactly still passes.
    if (m_budget.fetch_sub(static_cast<std::int64_t>(bytes)) >= static_cast<std::int64_t>(bytes)) return false;
    m_budget = -1;
    m_cut = true;
    ++m_generation;
    return true;
}

void CuttingProxy::Pace(std::uint64_t bytes) {
    const std::uint64_t rate = m_rate;
    if (rate == 0) return;
    std::chrono::steady_clock::time_point sendAt;
    {
        const std::lock_guard lock(m_paceMutex);
        // Each chunk books its time behind the one before: 2048 bytes at 120000 a second take
        // about 17 ms. Starting from now at the earliest keeps an idle link from saving up credit
        // for a burst.
        m_linkFreeAt = std::max(m_linkFreeAt, std::chrono::steady_clock::now()) +
                       std::chrono::nanoseconds(bytes * 1'000'000'000ULL / rate);
        sendAt = m_linkFreeAt;
    }
    // Slept outside the lock, so that other relays can book their turn meanwhile.
    std::this_thread::sleep_until(sendAt);
}

void CuttingProxy::Accept() {
    for (;;) {
        std::array<pollfd, 2> waits{{{m_listener.Get(), POLLIN, 0}, {m_stopRead.Get(), POLLIN, 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) return;
        // A closed write end is reported as POLLHUP, not POLLIN, so any event here means stop.
        if (waits[1].revents != 0) return;
        if ((waits[0].revents & POLLIN) == 0) continue;
        platform::UniqueFd client(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.Valid()) continue;
        const std::lock_guard lock(m_threadsMutex);
        m_relays.emplace_back([this, client = std::move(client)]() mutable { Relay(std::move(client)); });
    }
}

void CuttingProxy::Relay(platform::UniqueFd client) {
    const platform::UniqueFd upstream = ConnectUpstream(m_upstreamPort);
    if (!upstream.Valid()) return;
    // A connection made after a cut starts with the new number and so outlives it.
    const std::uint64_t generation = m_generation;
    std::array<char, 16384> buffer;
    for (;;) {
        std::array<pollfd, 3> waits{
            {{client.Get(), POLLIN, 0}, {upstream.Get(), POLLIN, 0}, {m_stopRead.Get(), POLLIN, 0}}};
        // A cut made by another connection's bytes reaches this one within the poll interval.
        if (::poll(waits.data(), waits.size(), 50) < 0 && errno != EINTR) return;
        if (waits[2].revents != 0 || m_generation != generation) return;
        for (int side = 0; side < 2; ++side) {
            if (waits[side].revents == 0) continue;
            const int from = side == 0 ? client.Get() : upstream.Get();
            const int to = side == 0 ? upstream.Get() : client.Get();
            // A slow link takes small steps, so that the rate holds over short spans too.
            const std::size_t wanted = side == 0 && m_rate != 0 ? 2048 : buffer.size();
            const ssize_t received = ::recv(from, buffer.data(), wanted, 0);
            // Bytes a dead client had already sent are still read here first; only then does recv
            // return 0 and end the relay.
            if (received <= 0) return;
            if (Spend(static_cast<std::uint64_t>(received))) return;
            if (side == 0) Pace(static_cast<std::uint64_t>(received));
            if (!SendAll(to, buffer.data(), static_cast<std::size_t>(received))) return;
        }
    }
}

}  // namespace postlift::test
