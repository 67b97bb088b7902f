#pragma once
// What ImapClient::Authenticate needs of a SASL mechanism (RFC 4422); the mechanisms live in higher folders.

#include <string>

namespace postlift::net {

// One mechanism for one authentication exchange. The client does the base64 of both directions: the
// mechanism sees and produces raw bytes. Responses may hold secrets; the client never logs them.
class SaslMechanism {
public:
    virtual ~SaslMechanism() = default;

    // The name after AUTHENTICATE, e.g. "XOAUTH2".
    [[nodiscard]] virtual std::string Name() const = 0;

    // True with the response to send before any challenge (with the command when the server announces
    // SASL-IR, RFC 4959, else as the answer to the first, empty challenge); false when the mechanism
    // starts by waiting for a challenge.
    [[nodiscard]] virtual bool InitialResponse(std::string& response) = 0;

    // Answers one server challenge, already base64-decoded (may be empty, or an error report such as a
    // JSON object). An empty response is sent as an empty line. False cancels the exchange ("*").
    [[nodiscard]] virtual bool Answer(const std::string& challenge, std::string& response) = 0;
};

}  // namespace postlift::net
