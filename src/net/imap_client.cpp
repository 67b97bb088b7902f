/*
 * Runs the command and reply side of an IMAP session: it tags and writes command lines, then reads
 * replies until the awaited one comes. Most calls go through Command, which sends one line and
 * leaves the reading to AwaitTagged; that sorts each reply into capabilities, data for a handler,
 * answers kept for pipelined APPENDs, or the final status. The greeting must be read before the
 * first command, since it is taken as the first reply on the stream. Any broken exchange ends in
 * Lost, after which Send and ReadReply return Disconnected without touching the stream.
 */
#include "net/imap_client.h"

#include <charconv>
#include <system_error>

#include "common/text_utils.h"
#include "net/imap_encoding.h"
#include "net/imap_list.h"

namespace postlift::net {
namespace {

// Limits on what one reply may make us hold; LIST names and capability lists are far below them.
constexpr std::uint64_t kMaxReplyLiteral = 1024 * 1024;
// Compared with the text gathered so far plus the next literal, so that many literals of permitted
// size cannot add up without bound.
constexpr std::size_t kMaxReplySize = 4 * 1024 * 1024;

// How much of an unreadable reply goes into LastError().
constexpr std::size_t kQuotedReplyLength = 80;

constexpr std::string_view kUnexpectedContinuation = "the server asked for data the command does not have";

// "CAPABILITY ..." as a response code or untagged data.
bool IsCapabilityList(std::string_view text) {
    // The length test guards text[10], and it is also what lets TakeCapabilities cut off ten
    // characters unchecked. A bare "CAPABILITY" passes as an empty list, while "CAPABILITYX" does
    // not.
    return text.size() >= 10 && SameTextAscii(text.substr(0, 10), "CAPABILITY") &&
           (text.size() == 10 || text[10] == ' ');
}

}  // namespace

ImapStatus ImapClient::ReadGreeting() {
    ImapReply reply;
    if (const ImapStatus status = ReadReply(reply); status != ImapStatus::Ok) return status;
    if (reply.kind != ImapReplyKind::Untagged ||
        (reply.status != "OK" && reply.status != "PREAUTH" && reply.status != "BYE")) {
        return Lost("the server's greeting is not IMAP");
    }
    // Stored before BYE is tested, so that the server's own words can still be read after the
    // Disconnected result.
    m_lastReplyCode = reply.status;
    m_lastReplyText = reply.text;
    m_lastResponseCode = reply.code;
    if (reply.status == "BYE") return Lost("the server refused the session: " + reply.text);
    m_preauthenticated = reply.status == "PREAUTH";
    if (!IsCapabilityList(reply.code)) return RefreshCapabilities();
    TakeCapabilities(reply.code);
    return ImapStatus::Ok;
}

// Compares whole entries, so "LITERAL+" is not found where only "LITERAL-" was announced.
bool ImapClient::HasCapability(std::string_view name) const {
    for (const auto& capability : m_capabilities) {
        if (SameTextAscii(capability, name)) return true;
    }
    return false;
}

std::optional<std::uint64_t> ImapClient::AppendLimit() const {
    constexpr std::string_view kName = "APPENDLIMIT=";
    for (const auto& capability : m_capabilities) {
        // An entry with nothing after the "=" is passed over here, as is one shorter than the
        // name.
        if (capability.size() <= kName.size() ||
            !SameTextAscii(std::string_view(capability).substr(0, kName.size()), kName)) {
            continue;
        }
        std::uint64_t limit = 0;
        const char* digits = capability.data() + kName.size();
        const auto [end, error] = std::from_chars(digits, capability.data() + capability.size(), limit);
        // The number must reach the end of the entry: "APPENDLIMIT=1000" gives 1000, but
        // "APPENDLIMIT=10x" and a value too large for 64 bits are skipped and the search goes on.
        if (error == std::errc() && end == capability.data() + capability.size()) return limit;
    }
    return std::nullopt;
}

ImapStatus ImapClient::List(std::vector<std::string>& names) {
    names.clear();
    // Names gather here first, because data lines arrive before the tagged reply that tells
    // whether the command succeeded.
    std::vector<std::string> found;
    const ImapStatus status = Command("LIST \"\" *", [&](const ImapReply& reply) {
        ListEntry entry;
        if (!ParseListReply(reply.data, entry)) return;
        found.push_back(std::move(entry.name));
        m_delimiter = std::move(entry.delimiter);
    });
    if (status == ImapStatus::Ok) names = std::move(found);
    return status;
}

namespace {

// The quoted string at the start of text (after blanks), and the rest after it; false when there is none.
bool TakeQuoted(std::string_view& text, std::string& value) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos || text[start] != '"') return false;
    value.clear();
    // A backslash takes the next character literally, so a\"b yields a"b. Text moves past the
    // closing quote only on success; without one, it stays put although value may hold a partial
    // string.
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return true;
        } else {
            value += text[i];
        }
    }
    return false;
}

}  // namespace

ImapStatus ImapClient::PersonalNamespace(std::string& prefix, std::string& delimiter) {
    prefix.clear();
    delimiter.clear();
    if (!HasCapability("NAMESPACE")) return ImapStatus::Ok;
    // For the line below, the first TakeQuoted yields INBOX. and leaves the blank before the
    // delimiter, which the second one skips. A NIL delimiter is no quoted string and leaves
    // delimiter empty. A prefix that does not decode is handed over as received.
    return Command("NAMESPACE", [&](const ImapReply& reply) {
        // NAMESPACE (("INBOX." ".")) (("user." ".")) NIL: the first list is the personal one, or NIL.
        std::string_view data = reply.data;
        if (!data.starts_with("NAMESPACE ")) return;
        data.remove_prefix(std::string_view("NAMESPACE ").size());
        if (!data.starts_with("((")) return;
        data.remove_prefix(2);
        std::string name;
        std::string separator;
        if (!TakeQuoted(data, name)) return;
        std::string decoded;
        prefix = DecodeModifiedUtf7(name, decoded) ? decoded : name;
        if (TakeQuoted(data, separator)) delimiter = separator;
    });
}

ImapStatus ImapClient::Create(const std::string& mailbox) {
    std::string encoded;
    std::string quoted;
    // The explicit length 3 keeps the NUL in the search set; a plain C string would end before it.
    // Encoding comes before quoting, so the quotes and escapes are not themselves encoded.
    if (mailbox.empty() || mailbox.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        !EncodeModifiedUtf7(mailbox, encoded) || !QuoteImapString(encoded, quoted)) {
        return Refuse("the mailbox name cannot be sent");
    }
    return Command("CREATE " + quoted);
}

ImapStatus ImapClient::Logout() {
    // Set before the command goes out, so that AwaitTagged reads on past BYE to the tagged reply
    // instead of treating it as a lost session.
    m_logoutUnderWay = true;
    m_byeReceived = false;
    ImapStatus status = Command("LOGOUT");
    if (status == ImapStatus::Disconnected && m_byeReceived) status = ImapStatus::Ok;
    m_connected = false;
    m_stream.Close();
    return status;
}

std::string ImapClient::NextTag() {
    // A new command: a reply code of an earlier one must not pass for this one's when the connection breaks.
    m_lastReplyCode.clear();
    m_lastReplyText.clear();
    m_lastResponseCode.clear();
    return "A" + std::to_string(++m_tagNumber);
}

ImapStatus ImapClient::Send(std::string_view bytes) {
    if (!m_connected) return ImapStatus::Disconnected;
    return m_stream.Write(bytes) ? ImapStatus::Ok : Lost(m_stream.LastError());
}

ImapStatus ImapClient::ReadReply(ImapReply& reply) {
    if (!m_connected) return ImapStatus::Disconnected;
    std::string segment;
    if (!m_stream.ReadLine(segment)) return Lost(m_stream.LastError());
    // The first line is parsed alone to learn its kind; data with literals is parsed again once
    // joined.
    reply = ParseImapReply(segment);
    // Only untagged data can carry literals; a status text that happens to end in "{n}" is text.
    if (reply.kind != ImapReplyKind::Untagged || !reply.status.empty()) return ImapStatus::Ok;
    std::string line = segment;
    std::uint64_t size = 0;
    // Each round reads the announced bytes and then the rest of the line, which may announce
    // another literal. For "{5}", CR LF, "INBOX" and an empty rest, line gains CR LF and INBOX,
    // and the loop ends.
    while (LiteralAtEnd(segment, size)) {
        // The single-literal limit is tested first, so the sum after it cannot overflow.
        if (size > kMaxReplyLiteral || line.size() + size > kMaxReplySize) {
            return Lost("the server announced a literal of " + std::to_string(size) + " bytes in a reply");
        }
        std::string literal;
        if (!m_stream.ReadExact(static_cast<std::size_t>(size), literal) || !m_stream.ReadLine(segment)) {
            return Lost(m_stream.LastError());
        }
        line += "\r\n" + literal + segment;
    }
    reply = ParseImapReply(line);
    return ImapStatus::Ok;
}

ImapStatus ImapClient::AwaitTagged(const std::string& tag, const ContinuationHandler& onContinuation,
                                   const DataHandler& onData, AwaitEnd end) {
    for (;;) {
        ImapReply reply;
        if (const ImapStatus status = ReadReply(reply); status != ImapStatus::Ok) return status;
        switch (reply.kind) {
            case ImapReplyKind::Continuation:
                // Returns with the command still open: the caller must send its literal next and
                // await the tagged reply later.
                if (end == AwaitEnd::Continuation) return ImapStatus::Ok;
                if (!onContinuation) return Lost(std::string(kUnexpectedContinuation));
                if (const ImapStatus status = onContinuation(reply); status != ImapStatus::Ok) return status;
                break;
            case ImapReplyKind::Untagged:
                if (reply.status == "BYE") {
                    m_lastReplyCode = reply.status;
                    m_lastReplyText = reply.text;
                    m_lastResponseCode = reply.code;
                    m_byeReceived = true;
                    m_byeCode = reply.code;
                    if (!m_logoutUnderWay) return Lost("the server closed the session: " + reply.text);
                } else if (IsCapabilityList(reply.code)) {
                    TakeCapabilities(reply.code);
                } else if (IsCapabilityList(reply.data)) {
                    TakeCapabilities(reply.data);
                } else if (onData && reply.status.empty()) {
                    onData(reply);
                }
                break;
            case ImapReplyKind::TaggedOk:
            case ImapReplyKind::TaggedNo:
            case ImapReplyKind::TaggedBad:
                // Replies to earlier pipelined APPENDs may come while another command waits; they
                // are put aside and reading goes on. With AnyAnswer, tag is not looked at and one
                // such reply ends the wait.
                if (end == AwaitEnd::AnyAnswer || reply.tag != tag) {
                    if (!TakeAnswer(reply)) return Lost("the server answered an unknown tag " + reply.tag);
                    if (end == AwaitEnd::AnyAnswer) return ImapStatus::Ok;
                    break;
                }
                // No literal has been sent at this point, so an OK cannot refer to a stored
                // message.
                if (end == AwaitEnd::Continuation && reply.kind == ImapReplyKind::TaggedOk) {
                    return Lost("the server accepted an APPEND before its message");
                }
                m_lastReplyCode = reply.status;
                m_lastReplyText = reply.text;
                m_lastResponseCode = reply.code;
                if (IsCapabilityList(reply.code)) TakeCapabilities(reply.code);
                return StatusOf(reply.kind);
            case ImapReplyKind::Malformed:
                return Lost("unreadable reply from the server: \"" + reply.text.substr(0, kQuotedReplyLength) + "\"");
        }
    }
}

ImapStatus ImapClient::StatusOf(ImapReplyKind tagged) {
    return tagged == ImapReplyKind::TaggedOk   ? ImapStatus::Ok
           : tagged == ImapReplyKind::TaggedNo ? ImapStatus::No
                                               : ImapStatus::Bad;
}

ImapStatus ImapClient::Command(std::string_view arguments, const DataHandler& onData) {
    const std::string tag = NextTag();
    std::string line = tag + " ";
    line += arguments;
    line += "\r\n";
    if (const ImapStatus status = Send(line); status != ImapStatus::Ok) return status;
    return AwaitTagged(tag, {}, onData);
}

// Needs at least one piece. With two, the first "+" sends pieces[1] and a second "+" ends the
// session.
ImapStatus ImapClient::SendPieces(const std::string& tag, const std::vector<std::string>& pieces) {
    if (const ImapStatus status = Send(pieces.front()); status != ImapStatus::Ok) return status;
    std::size_t next = 1;
    return AwaitTagged(tag,
                       [&](const ImapReply&) {
                           if (next == pieces.size()) return Lost(std::string(kUnexpectedContinuation));
                           return Send(pieces[next++]);
                       },
                       {});
}

ImapStatus ImapClient::StartTls() {
    const ImapStatus status = Command("STARTTLS");
    if (status == ImapStatus::Ok) m_capabilities.clear();
    return status;
}

ImapStatus ImapClient::RefreshCapabilities() {
    m_capabilities.clear();
    // Needs no data handler, since AwaitTagged picks capability lists out of the replies itself.
    return Command("CAPABILITY");
}

ImapStatus ImapClient::AfterLogin(ImapStatus status) {
    if (status != ImapStatus::Ok || m_capabilitiesSeen) return status;
    const ImapStatus refreshed = RefreshCapabilities();
    // A NO or BAD to the capability query does not undo the login; only a lost connection replaces
    // its result.
    return refreshed == ImapStatus::Disconnected ? refreshed : status;
}

void ImapClient::TakeCapabilities(std::string_view list) {
    m_capabilities.clear();
    std::string_view rest = list.substr(10);  // after "CAPABILITY"
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        // A blank at position 0 means an empty entry, from the blank after the keyword or a
        // doubled one, and is dropped. Without a blank, substr takes the whole rest as the last
        // entry.
        if (space != 0) m_capabilities.emplace_back(rest.substr(0, space));
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    m_capabilitiesSeen = true;
}

// The text is taken by value, so it is already a copy when the stream it may have come from is
// closed.
ImapStatus ImapClient::Lost(std::string error) {
    m_connected = false;
    m_lastError = std::move(error);
    m_stream.Close();
    return ImapStatus::Disconnected;
}

// Leaves the connection flag and the stream alone, so the next command can still be sent.
ImapStatus ImapClient::Refuse(std::string error) {
    m_lastError = std::move(error);
    return ImapStatus::Invalid;
}

}  // namespace postlift::net
