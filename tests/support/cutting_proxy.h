#pragma once
// A TCP relay on 127.0.0.1 in front of a server that, once armed, drops its connections after a given number of
// bytes: the network failing in the middle of whatever was under way. It can also be a slow link: what a client
// wrote before it died still reaches the server, late.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace postlift::test {

// Relays every connection to upstreamPort byte for byte. Threads of its own; stopped on destruction.
class CuttingProxy {
public:
    explicit CuttingProxy(std::uint16_t upstreamPort);
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;
    ~CuttingProxy();

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // After `bytes` more bytes (both ways, all connections), every open connection is closed at once; the relay
    // then goes on unarmed.
    void Arm(std::uint64_t bytes);
    // No cut, if none has happened yet.
    void Disarm() { m_budget = -1; }
    // Whether the armed cut has happened.
    [[nodiscard]] bool Cut() const { return m_cut; }
    // Bytes relayed so far, both ways.
    [[nodiscard]] std::uint64_t Relayed() const { return m_relayed; }
    // From clients to the server at most this many bytes a second, over all connections; 0: as fast as it goes.
    void Throttle(std::uint64_t bytesPerSecond) { m_rate = bytesPerSecond; }

private:
    void Accept();
    void Relay(platform::UniqueFd client);
    // Counts bytes about to be relayed; true when the connection must be cut now.
    bool Spend(std::uint64_t bytes);
    // Waits until the throttled link has room for the bytes.
    void Pace(std::uint64_t bytes);

    std::uint16_t m_upstreamPort;
    std::uint16_t m_port = 0;  // before m_listener, which sets it
    platform::UniqueFd m_listener;
    platform::UniqueFd m_stopRead;
    platform::UniqueFd m_stopWrite;
    std::atomic<std::uint64_t> m_relayed{0};
    std::atomic<std::int64_t> m_budget{-1};      // bytes left before the cut; negative: unarmed
    std::atomic<std::uint64_t> m_generation{0};  // bumped by each cut; a relay of an older one closes
    std::atomic<bool> m_cut{false};
    std::atomic<std::uint64_t> m_rate{0};

    std::mutex m_paceMutex;
    std::chrono::steady_clock::time_point m_linkFreeAt;
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_relays;
    std::thread m_acceptor;
};

}  // namespace postlift::test
