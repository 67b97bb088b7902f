#pragma once
// The IMAP reply reader: one server line (with any literals already joined in) turned into a classified reply.

#include <cstdint>
#include <string>
#include <string_view>

namespace postlift::net {

enum class ImapReplyKind { Continuation, Untagged, TaggedOk, TaggedNo, TaggedBad, Malformed };

// One reply of the server (RFC 3501 section 7). Status replies (tagged ones, and untagged OK, NO, BAD, PREAUTH
// and BYE) carry status, code and text; other untagged replies carry data.
struct ImapReply {
    ImapReplyKind kind = ImapReplyKind::Malformed;
    std::string tag;     // tagged replies only
    std::string status;  // "OK", "NO", "BAD", "PREAUTH" or "BYE" in upper case; empty for data and "+"
    std::string code;    // the response code without its brackets, e.g. "CAPABILITY IMAP4rev1 LITERAL+"
    std::string text;    // the human-readable rest; for "+" what follows "+ "; for Malformed the whole line
    std::string data;    // untagged data after "* ", e.g. "LIST (\HasNoChildren) "/" INBOX"
};

// Classifies one line without its CR LF. Never fails: what fits no form is Malformed (an empty line too).
[[nodiscard]] ImapReply ParseImapReply(std::string_view line);

// Whether line ends in a literal announcement "{n}", and its n. The server then sends n bytes and the line
// goes on after them (RFC 3501 section 4.3).
[[nodiscard]] bool LiteralAtEnd(std::string_view line, std::uint64_t& size);

}  // namespace postlift::net
