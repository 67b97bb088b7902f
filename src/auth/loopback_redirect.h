#pragma once
// The one-shot HTTP listener on 127.0.0.1 that receives the browser's redirect of the authorization (RFC 8252
// section 7.3).

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "platform/unique_fd.h"

namespace postlift::auth {

// What the redirect carried, percent-decoded. Google sends either code and state, or error (RFC 6749 4.1.2).
struct RedirectQuery {
    std::string code;
    std::string state;
    std::string error;
};

// Reads code, state and error from a query string (the part after "?"); "+" reads as a space.
[[nodiscard]] RedirectQuery ParseRedirectQuery(const std::string& query);

// Plain TCP on an ephemeral loopback port, listening from Open until Receive has answered one request. One thread
// at a time.
class LoopbackRedirect {
public:
    [[nodiscard]] bool Open(std::string& error);
    // "http://127.0.0.1:PORT/", valid after Open.
    [[nodiscard]] std::string RedirectUri() const;
    // Waits for one "GET /?..." request, answers it with a short page and closes the listener. Connections that
    // send no request, or ask for another path (a browser's favicon), are answered or dropped and the wait goes on.
    // False with the reason at the time-out, on a stop request (noticed within a tenth of a second) or on a socket
    // failure; query is then left alone.
    [[nodiscard]] bool Receive(std::chrono::milliseconds timeout, RedirectQuery& query, std::string& error,
                               std::stop_token stop = {});

private:
    platform::UniqueFd m_listener;
    std::uint16_t m_port = 0;
};

}  // namespace postlift::auth
