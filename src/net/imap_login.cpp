// The two ways into a session: LOGIN and AUTHENTICATE. Both handle secrets: the wire copies are wiped after
// use and nothing of them reaches LastError().

#include <openssl/crypto.h>

#include <sstream>

#include "crypto/base64.h"
#include "net/imap_client.h"
#include "net/imap_encoding.h"

namespace postlift::net {
namespace {

void Wipe(std::string& secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void Wipe(std::vector<std::string>& secrets) {
    for (auto& secret : secrets) Wipe(secret);
}

bool HoldsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Adds value as an astring to the command: quoted when it can be, else as a literal (non-ASCII text). A
// synchronizing literal starts a new piece, sent after the server's "+" (RFC 3501 section 4.3); with
// LITERAL+ (RFC 7888) it follows at once. Call only with values free of CR, LF and NUL.
void AddArgument(std::string_view value, bool nonSynchronizing, std::vector<std::string>& pieces) {
    std::string quoted;
    if (QuoteImapString(value, quoted)) {
        pieces.back() += quoted;
        Wipe(quoted);
        return;
    }
    pieces.back() += "{" + std::to_string(value.size()) + (nonSynchronizing ? "+" : "") + "}\r\n";
    if (nonSynchronizing) {
        pieces.back() += value;
    } else {
        pieces.emplace_back(value);
    }
}

std::string ToBase64(const std::string& bytes) {
    std::istringstream source(bytes);
    return Base64EncodeToString(source);
}

bool FromBase64(const std::string& text, std::string& bytes) {
    std::istringstream source(text);
    std::ostringstream decoded;
    if (Base64DecodeStream(source, decoded) < 0) return false;
    bytes = std::move(decoded).str();
    return true;
}

// A SASL mechanism name is an atom of upper-case letters, digits, "-" and "_" (RFC 4422 section 3.1).
bool IsMechanismName(std::string_view name) {
    if (name.empty() || name.size() > 20) return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    }
    return true;
}

}  // namespace

ImapStatus ImapClient::Login(const std::string& user, const std::string& password) {
    if (HoldsLineBreakOrNul(user)) return Refuse("the user name holds a line break or NUL");
    if (HoldsLineBreakOrNul(password)) return Refuse("the password holds a line break or NUL");
    // RFC 3501 6.2.3: a client must not send LOGIN where the server announces LOGINDISABLED.
    if (HasCapability("LOGINDISABLED")) return Refuse("the server takes no LOGIN here (LOGINDISABLED)");
    const std::string tag = NextTag();
    const bool nonSynchronizing = HasCapability("LITERAL+");
    std::vector<std::string> pieces{tag + " LOGIN "};
    AddArgument(user, nonSynchronizing, pieces);
    pieces.back() += ' ';
    AddArgument(password, nonSynchronizing, pieces);
    pieces.back() += "\r\n";
    m_capabilitiesSeen = false;
    const ImapStatus status = SendPieces(tag, pieces);
    Wipe(pieces);
    return AfterLogin(status);
}

ImapStatus ImapClient::Authenticate(SaslMechanism& mechanism) {
    const std::string name = mechanism.Name();
    if (!IsMechanismName(name)) return Refuse("\"" + name + "\" is no SASL mechanism name");
    std::string initial;
    bool initialPending = mechanism.InitialResponse(initial);
    const std::string tag = NextTag();
    std::string line = tag + " AUTHENTICATE " + name;
    if (initialPending && HasCapability("SASL-IR")) {
        line += " " + (initial.empty() ? std::string("=") : ToBase64(initial));  // RFC 4959: "=" is empty
        initialPending = false;
    }
    line += "\r\n";
    m_capabilitiesSeen = false;
    ImapStatus status = Send(line);
    Wipe(line);
    if (status == ImapStatus::Ok) {
        status = AwaitTagged(tag,
                             [&](const ImapReply& reply) {
                                 std::string challenge;
                                 std::string response;
                                 bool answered = true;
                                 if (initialPending) {
                                     // Without SASL-IR the initial response answers the first, empty challenge.
                                     response = initial;
                                     initialPending = false;
                                 } else {
                                     answered =
                                         FromBase64(reply.text, challenge) && mechanism.Answer(challenge, response);
                                 }
                                 // "*" cancels the exchange (RFC 3501 section 6.2.2); the server then answers BAD.
                                 std::string answer = answered ? ToBase64(response) + "\r\n" : std::string("*\r\n");
                                 const ImapStatus sent = Send(answer);
                                 Wipe(answer);
                                 Wipe(response);
                                 Wipe(challenge);
                                 return sent;
                             },
                             {});
    }
    Wipe(initial);
    return AfterLogin(status);
}

}  // namespace postlift::net
