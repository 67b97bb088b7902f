#pragma once
// The SASL mechanism XOAUTH2: logs in to Gmail's IMAP with an OAuth 2.0 access token instead of a password.

#include <string>

#include "net/sasl_mechanism.h"

class TSASLXOAuth2 final : public postlift::net::SaslMechanism {
public:
    TSASLXOAuth2() = default;
    TSASLXOAuth2(const TSASLXOAuth2&) = delete;
    TSASLXOAuth2& operator=(const TSASLXOAuth2&) = delete;
    // Wipes the token.
    ~TSASLXOAuth2() override;

    [[nodiscard]] static std::string ServiceName() { return "XOAUTH2"; }
    [[nodiscard]] std::string Name() const override { return ServiceName(); }
    // Never: the response waits for the server's empty challenge.
    [[nodiscard]] bool InitialResponse(std::string& response) override;
    // The first challenge gets the initial client response; a further one carries the server's refusal of the
    // token as a JSON object, whose members are kept, and is answered with an empty response.
    [[nodiscard]] bool Answer(const std::string& challenge, std::string& response) override;

    std::string Username;
    std::string AccessToken;
    // Members "status", "schemes" and "scope" of the server's error challenge; cleared at every login.
    [[nodiscard]] const std::string& StatusCode() const { return FStatusCode; }
    [[nodiscard]] const std::string& ErrorSchemes() const { return FErrorSchemes; }
    [[nodiscard]] const std::string& ErrorScope() const { return FErrorScope; }

private:
    // "user=" U ^A "auth=Bearer " T ^A ^A
    [[nodiscard]] std::string StartAuthenticate();
    void ContinueAuthenticate(const std::string& lastResponse);

    bool m_started = false;
    std::string FStatusCode;
    std::string FErrorSchemes;
    std::string FErrorScope;
};

// Gives the mechanism the account name. Of Google's OAuth settings only the account name and the access token
// (set afterwards) take part in the login, so nothing else is kept.
void ConfigureXOAuth2(TSASLXOAuth2& mechanism, const std::string& userName);
