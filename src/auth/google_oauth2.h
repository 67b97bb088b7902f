#pragma once
// Google's OAuth 2.0 endpoints for an installed application (RFC 6749): the browser address of the
// authorization-code flow, the code exchange and the refresh.

#include <functional>
#include <string>

#include "auth/installation.h"
#include "net/url_encoding.h"

// One client for one exchange (token store) or one dialog. Requests block the calling thread for at most the
// HTTP client's time-outs. Any thread; not shared.
class TGoogleOAuth2 {
public:
    // The endpoints are read from the installation file (postlift::auth::LoadInstallation).
    TGoogleOAuth2(std::string clientId, std::string clientSecret, std::string scope);
    ~TGoogleOAuth2();
    TGoogleOAuth2(const TGoogleOAuth2&) = delete;
    TGoogleOAuth2& operator=(const TGoogleOAuth2&) = delete;

    // The redirect of the out-of-band flow: Google shows the code to the user, who pastes it.
    static constexpr char kOutOfBandRedirect[] = "urn:ietf:wg:oauth:2.0:oob";

    // For the out-of-band flow. Client id and scope are inserted verbatim (the space between two scopes stays a
    // space); GetCodeUrl(kOutOfBandRedirect, {}, {}) gives the same address percent-encoded.
    [[nodiscard]] std::string GetCodeUrl() const;
    // For a loopback redirect with PKCE (RFC 7636, method S256); every value is percent-encoded.
    [[nodiscard]] std::string GetCodeUrl(const std::string& redirectUri, const std::string& state,
                                         const std::string& codeChallenge) const;

    // The token requests assign the wanted member of a 2xx answer to the out-parameter, also when it is empty,
    // and return whether it is not empty. Any other failure (no connection, TLS, time-out, an HTTP error status)
    // returns false and leaves the out-parameter alone.
    //
    // Exchanges a pasted authorization code (as typed) for a refresh token; redirect URI: the out-of-band one.
    [[nodiscard]] bool GetRefToken(const std::string& code, std::string& refToken);
    // The same for a code that came to redirectUri, proven with the PKCE code verifier.
    [[nodiscard]] bool GetRefToken(const std::string& code, const std::string& redirectUri,
                                   const std::string& codeVerifier, std::string& refToken);
    // Exchanges a refresh token for an access token for one connection.
    [[nodiscard]] bool RefToken2Token(const std::string& refToken, std::string& token);
    // Asked while a request waits for Google: true ends it ("stopped on request"). None by default.
    void SetStopCheck(std::function<bool()> stopped) { FStopped = std::move(stopped); }

    // Why the last request failed, for a status text; never holds a secret, a code or a token.
    [[nodiscard]] const std::string& LastError() const noexcept { return FLastError; }
    // True when the last request failed because Google answered "invalid_grant" (RFC 6749 section 5.2): the code
    // or refresh token is expired or revoked for good, unlike a failure to reach Google.
    [[nodiscard]] bool GrantRejected() const noexcept { return FGrantRejected; }

private:
    [[nodiscard]] bool RequestToken(const postlift::net::FormFields& fields, const std::string& member,
                                    std::string& value);

    std::string FClientId;
    std::string FClientSecret;
    std::string FScope;
    postlift::auth::GoogleEndpoints FEndpoints;
    std::string FLastError;
    bool FGrantRejected = false;
    std::function<bool()> FStopped;
};
