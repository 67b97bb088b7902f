#include "auth/loopback_redirect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

namespace postlift::auth {
namespace {

using Clock = std::chrono::steady_clock;

// A redirect line is short; anything longer is not the browser coming back.
constexpr std::size_t kMaxRequestHead = 16 * 1024;
// One silent connection must not use up the whole wait of the real one.
constexpr std::chrono::milliseconds kConnectionTimeout{10000};
// How soon a stop request ends the wait for the browser.
constexpr std::chrono::milliseconds kStopCheckInterval{100};

[[nodiscard]] int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding; a "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string PercentDecode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

[[nodiscard]] int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits for fd to become readable; false at the deadline or on a failure.
[[nodiscard]] bool WaitReadable(int fd, Clock::time_point deadline) {
    pollfd entry{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// The request head up to the blank line; nothing when the peer closes, stalls or sends too much.
[[nodiscard]] std::optional<std::string> ReadHead(int fd, Clock::time_point deadline) {
    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.find("\n\n") == std::string::npos) {
        if (head.size() > kMaxRequestHead || !WaitReadable(fd, deadline)) return std::nullopt;
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        head.append(buffer, static_cast<std::size_t>(count));
    }
    return head;
}

void SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the browser went away; the code it brought is still good
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void Answer(int fd, std::string_view status, std::string_view message) {
    // Fixed text only: nothing from the request is echoed into the page.
    const std::string body =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>postlift</title></head><body><p>" +
        std::string(message) + "</p></body></html>\n";
    SendAll(fd, "HTTP/1.1 " + std::string(status) +
                    "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The target of "GET <target> HTTP/1.x", or nothing for another method or a malformed line.
[[nodiscard]] std::optional<std::string> GetTarget(const std::string& head) {
    const std::string line = head.substr(0, head.find_first_of("\r\n"));
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    if (line.substr(0, firstSpace) != "GET" || lastSpace == firstSpace ||
        !line.substr(lastSpace + 1).starts_with("HTTP/")) {
        return std::nullopt;
    }
    return line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
}

}  // namespace

RedirectQuery ParseRedirectQuery(const std::string& query) {
    RedirectQuery result;
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto end = std::min(rest.find('&'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto equals = std::min(pair.find('='), pair.size());
        const std::string name = PercentDecode(pair.substr(0, equals));
        const std::string value = PercentDecode(pair.substr(std::min(equals + 1, pair.size())));
        if (name == "code") result.code = value;
        if (name == "state") result.state = value;
        if (name == "error") result.error = value;
    }
    return result;
}

bool LoopbackRedirect::Open(std::string& error) {
    // Loopback only, never the wildcard address: no other host may deliver a code (RFC 8252 section 8.3).
    m_listener = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!m_listener.Valid() || ::bind(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener.Get(), 4) != 0 ||
        ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = "cannot listen on 127.0.0.1";
        m_listener = {};
        return false;
    }
    m_port = ntohs(address.sin_port);
    return true;
}

std::string LoopbackRedirect::RedirectUri() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

bool LoopbackRedirect::Receive(std::chrono::milliseconds timeout, RedirectQuery& query, std::string& error,
                               std::stop_token stop) {
    const auto deadline = Clock::now() + timeout;
    while (m_listener.Valid()) {
        if (stop.stop_requested()) {
            error = "stopped";
            return false;
        }
        if (!WaitReadable(m_listener.Get(), std::min(deadline, Clock::now() + kStopCheckInterval))) {
            if (Clock::now() < deadline) continue;
            error = "no answer from the browser in time";
            return false;
        }
        const platform::UniqueFd connection(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.Valid()) continue;  // the peer gave up before we took it
        const auto head = ReadHead(connection.Get(), std::min(deadline, Clock::now() + kConnectionTimeout));
        const auto target = head ? GetTarget(*head) : std::nullopt;
        if (!target) continue;
        const auto mark = target->find('?');
        if (target->substr(0, mark) != "/") {
            Answer(connection.Get(), "404 Not Found", "Not found.");
            continue;
        }
        query = ParseRedirectQuery(mark == std::string::npos ? "" : target->substr(mark + 1));
        Answer(connection.Get(), "200 OK",
               query.code.empty() ? "Authorization was not granted. You can close this window."
                                  : "Authorization received. You can close this window and return to postlift.");
        m_listener = {};
        return true;
    }
    error = "the listener is not open";
    return false;
}

}  // namespace postlift::auth
