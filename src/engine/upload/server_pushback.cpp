/*
 * Sorts a server's refusal into a limit, a slow-down or an ordinary refusal, from its response
 * code and its words. PushbackOf decides for one reply and reads a suggested wait only for a
 * slow-down; PushbackOfBye puts the words of a session's closing BYE through the same decision.
 * Nothing is remembered between calls.
 */
#include "engine/upload/server_pushback.h"

#include <charconv>

#include "common/text_utils.h"

namespace postlift::engine {
namespace {

// Microsoft's words; the number is milliseconds.
constexpr std::string_view kMicrosoftThrottled = "Request is throttled";
constexpr std::string_view kSuggestedBackoff = "Suggested Backoff Time:";
constexpr std::string_view kTooManyConnections = "Too many simultaneous connections";

// "Suggested Backoff Time: 2500 ms" gives 2500, as parsing ends at the first non-digit. A missing
// phrase, or a number that is absent, overflowing, zero or negative, gives 0, and the caller then
// picks its own wait.
std::chrono::milliseconds SuggestedWait(std::string_view text) {
    const std::size_t at = text.find(kSuggestedBackoff);
    if (at == std::string_view::npos) return std::chrono::milliseconds(0);
    std::string_view rest = text.substr(at + kSuggestedBackoff.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    long long milliseconds = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), milliseconds);
    return error == std::errc() && milliseconds > 0 ? std::chrono::milliseconds(milliseconds)
                                                    : std::chrono::milliseconds(0);
}

}  // namespace

std::string RefusalWords(std::string_view responseCode, std::string_view text) {
    return responseCode.empty() ? std::string(text) : "[" + std::string(responseCode) + "] " + std::string(text);
}

Pushback PushbackOf(std::string_view responseCode, std::string_view text) {
    // Without a space, find gives npos and substr keeps the whole code.
    const std::string_view word = responseCode.substr(0, responseCode.find(' '));
    // Not [LIMIT]: servers give it to a message over their size limit (Dovecot does), which must go on the skip list.
    if (SameTextAscii(word, "OVERQUOTA")) return {PushbackKind::LimitReached, {}};
    if (SameTextAscii(word, "THROTTLED") || SameTextAscii(word, "UNAVAILABLE") ||
        ContainsTextAscii(text, kTooManyConnections) || ContainsTextAscii(text, kMicrosoftThrottled)) {
        return {PushbackKind::SlowDown, SuggestedWait(text)};
    }
    return {};
}

Pushback PushbackOfBye(const net::ImapClient& client) {
    if (client.LastReplyCode() != "BYE") return {};
    return PushbackOf(client.ByeCode(), client.LastReplyText());
}

}  // namespace postlift::engine
