// TGoogleOAuth2 against the fake Google, which checks every parameter of both grants.

#include "auth/google_oauth2.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "auth/oauth_fixture.h"

namespace postlift::test {
namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// Only handed to the constructor. The forms expected below have no scope member, so neither grant
// sends it; it shows up only in the authorization address.
constexpr const char* kMailScope = "https://mail.google.com/";
// The redirect_uri sent by the two-argument GetRefToken. GetCodeUrl() without arguments puts the
// same text into its address, and the two must stay equal.
constexpr const char* kOutOfBand = "urn:ietf:wg:oauth:2.0:oob";

using GoogleOAuth2Test = OAuthTest;

// Redeems a code with the two-argument overload. The form is compared as a vector of pairs, so a
// changed order, a repeated member or an extra one fails as well as a wrong value.
TEST_F(GoogleOAuth2Test, PastedCodeGivesRefreshToken) {
    // A fatal failure inside a helper ends only the helper. The wrapper ends the test too, so
    // nothing below runs without a started fake.
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const auto& google = Options();
    TGoogleOAuth2 oauth(google.clientId, google.clientSecret, kMailScope);
    // Not empty at the start, so the comparison shows that the old value is replaced and not
    // appended to.
    std::string refreshToken = "previous";
    ASSERT_TRUE(oauth.GetRefToken(google.code, refreshToken)) << oauth.LastError();
    EXPECT_EQ(refreshToken, google.refreshToken);

    const auto requests = m_google.Requests();
    // Fatal, because requests[0] on an empty vector would be undefined behaviour.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/oauth2/v4/token");
    EXPECT_EQ(requests[0].form, (Form{{"client_id", google.clientId},
                                      {"client_secret", google.clientSecret},
                                      {"code", google.code},
                                      {"grant_type", "authorization_code"},
                                      {"redirect_uri", kOutOfBand}}));
}

// The four-argument overload sends the caller's redirect address in place of the fixed one and
// adds code_verifier as the last member.
TEST_F(GoogleOAuth2Test, LoopbackCodeWithPkceGivesRefreshToken) {
    FakeGoogleOptions options;
    // Both values are set before the start, because the fake gets its options there and compares
    // the request with them.
    options.redirectUri = "http://127.0.0.1:49152/oauth2callback";
    options.codeVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";  // RFC 7636 appendix B
    ASSERT_NO_FATAL_FAILURE(StartGoogle(options));
    TGoogleOAuth2 oauth(options.clientId, options.clientSecret, kMailScope);
    std::string refreshToken;
    ASSERT_TRUE(oauth.GetRefToken(options.code, options.redirectUri, options.codeVerifier, refreshToken))
        << oauth.LastError();
    EXPECT_EQ(refreshToken, options.refreshToken);

    const auto requests = m_google.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].form, (Form{{"client_id", options.clientId},
                                      {"client_secret", options.clientSecret},
                                      {"code", options.code},
                                      {"grant_type", "authorization_code"},
                                      {"redirect_uri", options.redirectUri},
                                      {"code_verifier", options.codeVerifier}}));
}

// The refresh grant needs neither code nor redirect_uri, and the exact comparison fails if one of
// them is sent.
TEST_F(GoogleOAuth2Test, RefreshTokenGivesAccessToken) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const auto& google = Options();
    TGoogleOAuth2 oauth(google.clientId, google.clientSecret, kMailScope);
    std::string accessToken;
    ASSERT_TRUE(oauth.RefToken2Token(google.refreshToken, accessToken)) << oauth.LastError();
    EXPECT_EQ(accessToken, google.accessToken);

    const auto requests = m_google.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].form, (Form{{"client_id", google.clientId},
                                      {"client_secret", google.clientSecret},
                                      {"grant_type", "refresh_token"},
                                      {"refresh_token", google.refreshToken}}));
}

// Selects the call under test: Code runs the two-argument GetRefToken, Refresh runs
// RefToken2Token.
enum class Exchange { Code, Refresh };

// One departure from an exchange that would succeed, with the state expected afterwards. Empty
// suffixes send the input and the secret that the fake expects.
struct FailureRow {
    // Becomes the last part of the test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* id;
    FakeGoogleAnswer answer;
    Exchange exchange;
    std::string inputSuffix;   // appended to the code or refresh token the fake expects
    std::string secretSuffix;  // appended to the client secret
    bool unreachable;
    bool assignsEmpty;  // a 2xx answer without the member: the out-parameter becomes empty
    // True only where the code or refresh token itself is refused. A wrong client secret, a server
    // error, an unreadable answer or a lost connection must not look like a dead grant.
    bool grantRejected;
};

// Initialized by position: the three flags at the end are unreachable, assignsEmpty and
// grantRejected. A new bool put between them would still compile and shift the meaning of existing
// rows.
const FailureRow kFailureRows[] = {
    {"RevokedRefreshToken", FakeGoogleAnswer::Google, Exchange::Refresh, "-revoked", "", false, false, true},
    // The code goes as typed: a blank copied with it makes it another code.
    {"CodePastedWithTrailingBlank", FakeGoogleAnswer::Google, Exchange::Code, " ", "", false, false, true},
    {"WrongClientSecret", FakeGoogleAnswer::Google, Exchange::Refresh, "", "x", false, false, false},
    {"ServerError", FakeGoogleAnswer::ServerError, Exchange::Refresh, "", "", false, false, false},
    {"HtmlInsteadOfJson", FakeGoogleAnswer::NotJson, Exchange::Refresh, "", "", false, true, false},
    {"HtmlInsteadOfJsonForCode", FakeGoogleAnswer::NotJson, Exchange::Code, "", "", false, true, false},
    {"GoogleUnreachable", FakeGoogleAnswer::Google, Exchange::Refresh, "", "", true, false, false},
};

// Uses WithParamInterface and not TestWithParam, which would bring in a second ::testing::Test
// base beside the one from OAuthTest.
class GoogleOAuth2FailureTest : public OAuthTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(GoogleOAuth2FailureTest, ReturnsFalseWithoutSecretsInTheReason) {
    const FailureRow& row = GetParam();
    FakeGoogleOptions options;
    options.answer = row.answer;
    ASSERT_NO_FATAL_FAILURE(StartGoogle(options));
    if (row.unreachable) {
        ASSERT_TRUE(m_google.Stop()) << m_google.LastError();
    }

    // Only the client gets the suffix; the fake keeps the plain secret, so "x" makes the two
    // differ.
    TGoogleOAuth2 oauth(options.clientId, options.clientSecret + row.secretSuffix, kMailScope);
    // A marker that tells an out-parameter left alone from one that was emptied: ServerError keeps
    // "untouched", HtmlInsteadOfJson ends with "".
    std::string value = "untouched";
    const bool obtained = row.exchange == Exchange::Code
                              ? oauth.GetRefToken(options.code + row.inputSuffix, value)
                              : oauth.RefToken2Token(options.refreshToken + row.inputSuffix, value);
    EXPECT_FALSE(obtained);
    EXPECT_EQ(value, row.assignsEmpty ? "" : "untouched");
    EXPECT_EQ(oauth.GrantRejected(), row.grantRejected);
    EXPECT_FALSE(oauth.LastError().empty());
    ExpectNoSecret(oauth.LastError(), options);
}

// Names each case by its id, for example
// Rows/GoogleOAuth2FailureTest.ReturnsFalseWithoutSecretsInTheReason/ServerError, where the
// default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Rows, GoogleOAuth2FailureTest, ::testing::ValuesIn(kFailureRows),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.id); });

// The authorization page is opened in a browser; no request is made.
TEST_F(GoogleOAuth2Test, CodeUrlInsertsClientIdAndScopesVerbatim) {
    WriteInstallation(true);  // Google's own endpoints
    const TGoogleOAuth2 oauth(Options().clientId, Options().clientSecret,
                              "https://mail.google.com/ https://www.google.com/m8/feeds/");
    // Nothing is escaped here: the blank between the two scopes and their slashes stay raw, unlike
    // in the overload with arguments.
    EXPECT_EQ(oauth.GetCodeUrl(), "https://accounts.google.com/o/oauth2/v2/auth?client_id=" + Options().clientId +
                                      "&scope=https://mail.google.com/ https://www.google.com/m8/feeds/"
                                      "&redirect_uri=urn:ietf:wg:oauth:2.0:oob&response_type=code");
}

// The overload with arguments escapes its values, so a reserved character in one cannot end it
// early or start another parameter.
TEST_F(GoogleOAuth2Test, LoopbackCodeUrlIsPercentEncoded) {
    WriteInstallation(true);
    const TGoogleOAuth2 oauth(Options().clientId, Options().clientSecret,
                              "https://mail.google.com/ https://www.google.com/m8/feeds/");
    // The state "a+b&c" must come out as a%2Bb%26c; a raw & would cut it after "a+b". The blank
    // between the scopes becomes %20, not a plus sign. The challenge is the S256 hash of the RFC
    // 7636 verifier used above and has no character that needs escaping.
    EXPECT_EQ(oauth.GetCodeUrl("http://127.0.0.1:49152/oauth2callback", "a+b&c",
                               "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=" + Options().clientId +
                  "&scope=https%3A%2F%2Fmail.google.com%2F%20https%3A%2F%2Fwww.google.com%2Fm8%2Ffeeds%2F"
                  "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152%2Foauth2callback&response_type=code"
                  "&state=a%2Bb%26c&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                  "&code_challenge_method=S256");
}

}  // namespace
}  // namespace postlift::test
