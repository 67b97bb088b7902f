#pragma once
// A refusal that says "slow down" or "come back later" rather than "this message is wrong": the hosted services'
// throttling and quota answers. Such a refusal is no failure of the message.

#include <chrono>
#include <string>
#include <string_view>

#include "net/imap_client.h"

namespace postlift::engine {

enum class PushbackKind {
    None,      // an ordinary refusal
    SlowDown,  // [THROTTLED], [UNAVAILABLE], "Too many simultaneous connections", Microsoft's "Request is throttled"
    LimitReached,  // [OVERQUOTA]: no more mail for now (a quota, a daily limit)
};

struct Pushback {
    PushbackKind kind = PushbackKind::None;
    std::chrono::milliseconds suggested{0};  // the wait the server asked for; 0 when it named none
};

// The server's words with the code of its brackets: "[OVERQUOTA] Quota exceeded".
[[nodiscard]] std::string RefusalWords(std::string_view responseCode, std::string_view text);

// responseCode: what the reply's brackets held (its first word counts, letter case ignored); text: its words.
[[nodiscard]] Pushback PushbackOf(std::string_view responseCode, std::string_view text);
// The pushback of the BYE that ended the client's session (BYE [UNAVAILABLE]); None when no such BYE ended it.
[[nodiscard]] Pushback PushbackOfBye(const net::ImapClient& client);

}  // namespace postlift::engine
