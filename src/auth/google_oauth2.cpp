#include "auth/google_oauth2.h"

#include <exception>
#include <utility>

#include "auth/kiwa_csv_splitter.h"
#include "common/text_utils.h"
#include "crypto/scoped_cleanse.h"
#include "net/http_client.h"

namespace {

// Both paths start with a slash and are appended directly to base addresses that LoadInstallation
// has stripped of trailing ones.
constexpr const char* kTokenPath = "/oauth2/v4/token";
constexpr const char* kAuthorizationPath = "/o/oauth2/v2/auth";
// Google shows the code to the user instead of redirecting.
constexpr const char* kDefaultKeyFormat = "<default%d>";

}  // namespace

// The endpoints are fixed here; a later change to the installation file reaches only objects made
// after it.
TGoogleOAuth2::TGoogleOAuth2(std::string clientId, std::string clientSecret, std::string scope)
    : FClientId(std::move(clientId)),
      FClientSecret(std::move(clientSecret)),
      FScope(std::move(scope)),
      FEndpoints(postlift::auth::LoadInstallation().endpoints) {}

TGoogleOAuth2::~TGoogleOAuth2() {
    // The destructor's body ends before the members are destroyed, so the secret's buffer still
    // exists when the guard goes out of scope.
    const postlift::crypto::ScopedCleanse wipe(FClientSecret.data(), FClientSecret.size());
}

std::string TGoogleOAuth2::GetCodeUrl() const {
    std::string url = FEndpoints.accountsUrl + kAuthorizationPath +
                      "?client_id=<client_id>&scope=<scope>&redirect_uri=" + kOutOfBandRedirect + "&response_type=code";
    url = ReplaceString(url, "<client_id>", FClientId, true, true);
    return ReplaceString(url, "<scope>", FScope, true, true);
}

std::string TGoogleOAuth2::GetCodeUrl(const std::string& redirectUri, const std::string& state,
                                      const std::string& codeChallenge) const {
    // The method follows the challenge: without a challenge it is empty too, so S256 is not
    // announced for a flow that has no PKCE.
    return FEndpoints.accountsUrl + kAuthorizationPath + "?" +
           postlift::net::EncodeForm({{"client_id", FClientId},
                                      {"scope", FScope},
                                      {"redirect_uri", redirectUri},
                                      {"response_type", "code"},
                                      {"state", state},
                                      {"code_challenge", codeChallenge},
                                      {"code_challenge_method", codeChallenge.empty() ? "" : "S256"}});
}

bool TGoogleOAuth2::GetRefToken(const std::string& code, std::string& refToken) {
    return GetRefToken(code, kOutOfBandRedirect, "", refToken);
}

bool TGoogleOAuth2::GetRefToken(const std::string& code, const std::string& redirectUri,
                                const std::string& codeVerifier, std::string& refToken) {
    // The redirect URI has to match the one in the authorization address, and the verifier has to
    // be the one its challenge was derived from, or the server refuses the code.
    return RequestToken({{"client_id", FClientId},
                         {"client_secret", FClientSecret},
                         {"code", code},
                         {"grant_type", "authorization_code"},
                         {"redirect_uri", redirectUri},
                         {"code_verifier", codeVerifier}},
                        "refresh_token", refToken);
}

bool TGoogleOAuth2::RefToken2Token(const std::string& refToken, std::string& token) {
    return RequestToken({{"client_id", FClientId},
                         {"client_secret", FClientSecret},
                         {"grant_type", "refresh_token"},
                         {"refresh_token", refToken}},
                        "access_token", token);
}

bool TGoogleOAuth2::RequestToken(const postlift::net::FormFields& fields, const std::string& member,
                                 std::string& value) {
    FLastError.clear();
    FGrantRejected = false;
    try {
        const std::string url = FEndpoints.tokenUrl + kTokenPath;
        postlift::net::HttpClient client(CreateHttpsHandler(url));
        if (FStopped) client.SetStopCheck(FStopped);
        if (!client.PostForm(url, fields)) {
            FLastError = "token request failed: " + client.LastError();
            FGrantRejected = client.StatusCode() == 400 &&
                             TKiwaCsvSplitter(client.Body(), kDefaultKeyFormat).GetData("error", "") == "invalid_grant";
            return false;
        }
        value = TKiwaCsvSplitter(client.Body(), kDefaultKeyFormat).GetData(member, "");
        if (value.empty()) FLastError = "the token answer holds no " + member;
        return !value.empty();
    } catch (const std::exception& error) {
        FLastError = std::string("token request failed: ") + error.what();
        return false;
    }
}
