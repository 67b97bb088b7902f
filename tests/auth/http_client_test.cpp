// The HTTP client against the fake Google: TLS rules, status lines, form bodies, headers and the read time-out.

#include "net/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/oauth_fixture.h"

namespace postlift::test {
namespace {

using namespace std::chrono_literals;
using net::HttpClient;

// A handler comes back only for addresses that begin with "https:" in lower case; otherwise the
// pointer is null. The match is on the first characters alone, so "https:" without a host passes
// while a leading blank fails.
TEST(CreateHttpsHandler, OnlyTheExactSecureSchemeGetsTls) {
    struct Row {
        const char* name;
        const char* url;
        bool tls;
    };
    const Row rows[] = {
        {"https", "https://www.googleapis.com/oauth2/v4/token", true},
        {"scheme only", "https:", true},
        {"http", "http://www.googleapis.com/oauth2/v4/token", false},
        {"capitals", "HTTPS://www.googleapis.com/oauth2/v4/token", false},
        {"mixed case", "Https://www.googleapis.com/", false},
        {"leading blank", " https://www.googleapis.com/", false},
        {"empty", "", false},
    };
    for (const auto& row : rows) {
        // Adds the row's name to a failure message, since all rows share the same expectation
        // line.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CreateHttpsHandler(row.url) != nullptr, row.tls);
    }
}

// The two variables, which OpenSSL knows by the same names, end up in caFile and caPath. They are
// set before the handler is made, because it takes the paths from the environment at that point.
TEST(CreateHttpsHandler, TrustsTheRootsThatTheEnvironmentNames) {
    const ScopedEnv file("SSL_CERT_FILE", "/tmp/test-ca.pem");
    const ScopedEnv dir("SSL_CERT_DIR", "/tmp/test-certs");
    const auto handler = CreateHttpsHandler("https://127.0.0.1/");
    // Fatal, because the handler is dereferenced next.
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->caFile, "/tmp/test-ca.pem");
    EXPECT_EQ(handler->caPath, "/tmp/test-certs");
}

using HttpClientTest = OAuthTest;

// Each row breaks one condition and keeps the other: first a trusted CA with the wrong host name,
// then the right address with an issuer that is not trusted. A client that checked only one of the
// two would let a row through.
TEST_F(HttpClientTest, RefusesCertificatesItCannotVerify) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    struct Row {
        const char* name;
        std::string url;
        bool trustTestCa;
    };
    const Row rows[] = {
        // The certificate names 127.0.0.1 only.
        {"host name not in the certificate", "https://localhost:" + std::to_string(m_google.Port()) + "/introspect",
         true},
        {"issued by a CA nobody trusts", TokenUrl(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Must exist before CreateHttpsHandler runs and is undone at the end of each pass, so the
        // first row's CA cannot carry over into the second.
        const ScopedEnv certFile("SSL_CERT_FILE",
                                 row.trustTestCa ? std::optional(m_google.CaFile().string()) : std::nullopt);
        HttpClient client(CreateHttpsHandler(row.url));
        EXPECT_FALSE(client.PostForm(row.url, {{"token", Options().accessToken}}));
        // The transfer itself failed, so there is a curl error and the status stays 0 because no
        // status line arrived.
        EXPECT_NE(client.CurlResult(), 0);
        EXPECT_EQ(client.StatusCode(), 0);
        EXPECT_FALSE(client.LastError().empty());
        ExpectNoSecret(client.LastError(), Options());
    }
    EXPECT_TRUE(m_google.Requests().empty()) << "a request went out over an unverified connection";
}

// An HTTP error is not a transport error: PostForm returns false while CurlResult() is 0.
// LastError() is then the status line alone, and the body stays readable, so a caller can still
// find the error code in it.
TEST_F(HttpClientTest, KeepsStatusLineAndBodyOfAnErrorAnswer) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    HttpClient client(CreateHttpsHandler(TokenUrl()));
    EXPECT_FALSE(client.PostForm(TokenUrl(), {{"client_id", Options().clientId},
                                              {"client_secret", Options().clientSecret + "-wrong"},
                                              {"grant_type", "refresh_token"},
                                              {"refresh_token", Options().refreshToken}}));
    EXPECT_EQ(client.StatusCode(), 401);
    EXPECT_EQ(client.StatusLine(), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(client.LastError(), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(client.CurlResult(), 0);
    EXPECT_NE(client.Body().find("\"invalid_client\""), std::string::npos) << client.Body();
    ExpectNoSecret(client.LastError(), Options());
}

// Pairs keep their order, one with an empty value is dropped together with its name, and names are
// escaped like values: "odd name" becomes odd%20name.
TEST_F(HttpClientTest, PostsTheFormPercentEncodedInOrderWithoutEmptyValues) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const std::string url = m_google.BaseUrl() + "/introspect";
    HttpClient client(CreateHttpsHandler(url));
    ASSERT_TRUE(client.PostForm(url, {{"token", Options().accessToken},
                                      {"left out", ""},
                                      {"odd name", "a b&c=d+e/%~日本"},
                                      {"token_type_hint", "access_token"}}))
        << client.LastError();
    EXPECT_EQ(client.StatusLine(), "HTTP/1.1 200 OK");
    EXPECT_NE(client.Body().find("\"active\": true"), std::string::npos) << client.Body();

    const auto requests = m_google.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    // Compared as raw bytes, because a decoded form would hide the escaping. A blank becomes %20
    // and not a plus sign, a literal plus becomes %2B, the tilde stays, and 日 turns into its three
    // UTF-8 bytes %E6%97%A5.
    EXPECT_EQ(requests[0].body, "token=" + Options().accessToken +
                                    "&odd%20name=a%20b%26c%3Dd%2Be%2F%25~%E6%97%A5%E6%9C%AC"
                                    "&token_type_hint=access_token");
}

// A token the fake does not know still gets a successful answer, so PostForm returns true and only
// the body says that it is inactive.
TEST_F(HttpClientTest, PlainAddressGoesPlain) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    HttpClient client(CreateHttpsHandler(m_google.IntrospectionUrl()));
    ASSERT_TRUE(client.PostForm(m_google.IntrospectionUrl(), {{"token", "unknown"}})) << client.LastError();
    EXPECT_NE(client.Body().find("\"active\": false"), std::string::npos) << client.Body();
}

// CreateHttpsHandler gives null for this address, but curl itself reads schemes without regard to
// case. The request must therefore fail before the token leaves, and not go out without the
// handler's settings.
TEST_F(HttpClientTest, SecureSchemeInCapitalsIsNeitherTlsNorSentPlain) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const std::string url = "HTTPS://127.0.0.1:" + std::to_string(m_google.Port()) + "/introspect";
    HttpClient client(CreateHttpsHandler(url));
    EXPECT_FALSE(client.PostForm(url, {{"token", Options().accessToken}}));
    EXPECT_NE(client.CurlResult(), 0);
    ExpectNoSecret(client.LastError(), Options());
    EXPECT_TRUE(m_google.Requests().empty());
}

TEST_F(HttpClientTest, GetSendsTheHeadersAndQueryAsGiven) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    // The contact feeds' request: the token raw in the query and in a header of its own.
    const std::string& token = Options().accessToken;
    const std::string url = m_google.BaseUrl() + "/m8/feeds/groups/default/full?access_token=" + token;
    HttpClient client(CreateHttpsHandler(url));
    // False because of the 404, yet the request was made and recorded, which is what the checks
    // below rely on.
    EXPECT_FALSE(client.Get(url, {{"Authorization", "GoogleLogin auth=" + token}}));  // no feed set
    EXPECT_EQ(client.LastError(), "HTTP/1.1 404 Not Found");

    const auto requests = m_google.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/m8/feeds/groups/default/full");
    EXPECT_EQ(requests[0].query, "access_token=" + token);
    const std::pair<std::string, std::string> authorization{"Authorization", "GoogleLogin auth=" + token};
    // Looks for one exact pair among all headers, since the client library adds others of its own.
    EXPECT_NE(std::find(requests[0].headers.begin(), requests[0].headers.end(), authorization),
              requests[0].headers.end());
}

// One client makes all three requests, so this also shows that status line and body are replaced
// by each answer and do not pile up.
TEST_F(HttpClientTest, FakeGoogleAnswersAContactFeedAsTheTestSetsIt) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const std::string url =
        m_google.BaseUrl() + "/m8/feeds/contacts/default/full?access_token=" + Options().accessToken;
    HttpClient client(CreateHttpsHandler(url));
    EXPECT_FALSE(client.Get(url));
    EXPECT_EQ(client.StatusLine(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(client.Body(), "");

    // Changed between requests without a restart; the body goes out byte for byte.
    const std::string feed = "<?xml version='1.0' encoding='UTF-8'?>\n<feed><title>山田\u3000太郎</title></feed>\n";
    ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Contacts, 200, feed)) << m_google.LastError();
    ASSERT_TRUE(client.Get(url)) << client.LastError();
    EXPECT_EQ(client.StatusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(client.Body(), feed);
    const std::string refusal = "<HTML><BODY><H1>Token invalid</H1></BODY></HTML>\n";
    // An error status with an HTML body: Get returns false but must still hand over the body
    // unchanged.
    ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Contacts, 401, refusal, "text/html; charset=UTF-8"));
    EXPECT_FALSE(client.Get(url));
    EXPECT_EQ(client.StatusLine(), "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(client.Body(), refusal);
    // The 404, the 200 and the 401; setting a feed does not count as a request.
    EXPECT_EQ(m_google.Requests().size(), 3u);
}

// Headers go out as lines of text, so a line break in a name or value would start a header of its
// own. Such headers must be refused before anything is sent, not cleaned up and passed on.
TEST_F(HttpClientTest, RefusesHeadersThatWouldInjectLines) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const std::string url = m_google.BaseUrl() + "/m8/feeds/contacts/default/full";
    struct Row {
        const char* name;
        net::HttpHeader header;
    };
    // The NUL row gives its length, 3, because a plain literal would stop at the NUL and leave a
    // harmless "a". The empty value is refused too: curl takes a name and colon with nothing after
    // them as an order to drop that header.
    const Row rows[] = {
        {"CR LF in the value", {"Authorization", "GoogleLogin auth=" + Options().accessToken + "\r\nX-Injected: 1"}},
        {"LF in the value", {"Authorization", Options().accessToken + "\nX-Injected: 1"}},
        {"NUL in the value", {"Authorization", std::string("a\0b", 3)}},
        {"empty value", {"Authorization", ""}},
        {"line break in the name", {"X-A\r\nX-Injected", "1"}},
        {"colon in the name", {"X-Injected: 1\r\nX-A", "1"}},
        {"empty name", {"", "1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpClient client(CreateHttpsHandler(url));
        EXPECT_FALSE(client.Get(url, {row.header}));
        EXPECT_FALSE(client.LastError().empty());
        // The reason must stay on one line, so it cannot repeat the line break of the header it
        // refuses.
        EXPECT_EQ(client.LastError().find('\n'), std::string::npos) << client.LastError();
        ExpectNoSecret(client.LastError(), Options());
    }
    // Checked once after the loop, so it covers every row.
    EXPECT_TRUE(m_google.Requests().empty());
}

TEST_F(HttpClientTest, GivesUpWhenTheServerSendsNothingForTheReadTimeOut) {
    FakeGoogleOptions options;
    options.answer = FakeGoogleAnswer::Hang;
    ASSERT_NO_FATAL_FAILURE(StartGoogle(options));
    HttpClient client(CreateHttpsHandler(TokenUrl()), 500ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.PostForm(TokenUrl(), {{"client_id", options.clientId}}));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 500ms);
    EXPECT_LT(waited, 5s) << "progress checks come about once a second";
    EXPECT_EQ(client.LastError(), "no reply or data from the server for 500 ms");
    EXPECT_EQ(m_google.Requests().size(), 1u) << "the time-out must run after the request went out";
}

// A stop ends a request the server leaves unanswered at the next progress check, long before the read time-out.
TEST_F(HttpClientTest, AStopEndsARequestUnderWay) {
    FakeGoogleOptions options;
    options.answer = FakeGoogleAnswer::Hang;
    ASSERT_NO_FATAL_FAILURE(StartGoogle(options));
    HttpClient client(CreateHttpsHandler(TokenUrl()), std::chrono::hours(1));
    client.SetStopCheck([this] { return !m_google.Requests().empty(); });
    EXPECT_FALSE(client.PostForm(TokenUrl(), {{"client_id", options.clientId}}));
    EXPECT_EQ(client.LastError(), "stopped on request");
}

}  // namespace
}  // namespace postlift::test
