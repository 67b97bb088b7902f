#pragma once
// tests/servers/pushback_proxy.py in front of a test IMAP server: it relays every session over TLS and, by rules
// the test sets at any moment, answers APPENDs itself as a throttling or full server does.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace postlift::test {

class PushbackProxy {
public:
    // tlsDir: the test server's certificate folder (ca.crt, good.crt, server.key), whose CA the client trusts.
    PushbackProxy(std::uint16_t upstreamPort, const std::filesystem::path& tlsDir);
    PushbackProxy(const PushbackProxy&) = delete;
    PushbackProxy& operator=(const PushbackProxy&) = delete;
    ~PushbackProxy();

    // 0 when the proxy did not start.
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // The next `forward` APPENDs are relayed, then `count` of them (every one when negative) get `answer` (e.g.
    // "NO [THROTTLED] Slow down"), then the rest are relayed.
    void Answer(const std::string& answer, int count, int forward = 0);
    // Every APPEND whose bytes hold `match` gets `answer` (a server with LITERAL+ only); the others are relayed.
    void AnswerWhereHeld(const std::string& match, const std::string& answer);
    // Every APPEND relayed from now on.
    void RelayEverything();

private:
    TempFolder m_folder;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

}  // namespace postlift::test
