#pragma once
// Microsoft's identity platform (OAuth 2.0, v2 endpoints) for IMAP: the browser sign-in with a loopback redirect
// and PKCE, the device-code sign-in for a machine without a browser (RFC 8628), and the refresh of the access token
// each connection needs. A public client: no secret.

#include <chrono>
#include <functional>
#include <string>

#include "auth/installation.h"
#include "net/url_encoding.h"

namespace postlift::auth {

class MicrosoftOAuth2 {
public:
    explicit MicrosoftOAuth2(MicrosoftClient client) : m_client(std::move(client)) {}

    // The browser's address of a sign-in whose code comes to a loopback redirect, with PKCE (method S256).
    [[nodiscard]] std::string AuthorizeUrl(const std::string& redirectUri, const std::string& state,
                                           const std::string& codeChallenge) const;
    // Exchanges that code, proven with the PKCE verifier, for the refresh token.
    [[nodiscard]] bool RedeemCode(const std::string& code, const std::string& redirectUri,
                                  const std::string& codeVerifier, std::string& refreshToken);

    // What the user is asked to do on another device, and what the program then polls with.
    struct DeviceCode {
        std::string deviceCode;
        std::string userCode;
        std::string verificationUri;
        std::chrono::seconds interval{5};
        std::chrono::seconds expiresIn{900};
    };
    [[nodiscard]] bool StartDeviceCode(DeviceCode& code);

    enum class PollResult { Granted, Pending, SlowDown, Failed };
    // One poll of the token endpoint; Granted with the refresh token once the user has signed in.
    [[nodiscard]] PollResult PollDeviceCode(const DeviceCode& code, std::string& refreshToken);

    // An access token for one connection. Microsoft may hand a new refresh token with it, which replaces the old
    // one (newRefreshToken stays empty otherwise).
    [[nodiscard]] bool Refresh(const std::string& refreshToken, std::string& accessToken, std::string& newRefreshToken);

    // Why the last request failed, for a status text; never holds a token or a code.
    [[nodiscard]] const std::string& LastError() const noexcept { return m_lastError; }
    // The last request failed because the grant is expired or revoked for good (invalid_grant): sign in again.
    [[nodiscard]] bool GrantRejected() const noexcept { return m_grantRejected; }
    // Asked while a request waits for the server: true ends it.
    void SetStopCheck(std::function<bool()> stopped) { m_stopped = std::move(stopped); }

private:
    struct Answer;
    [[nodiscard]] bool Post(const std::string& endpoint, const net::FormFields& fields, Answer& answer);

    MicrosoftClient m_client;
    std::string m_lastError;
    bool m_grantRejected = false;
    std::function<bool()> m_stopped;
};

}  // namespace postlift::auth
