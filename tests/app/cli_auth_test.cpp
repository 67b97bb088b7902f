// postlift-cli auth ... against the fake Google, with the test playing the user and the browser.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/cli_child.h"
#include "auth/oauth_fixture.h"
#include "auth/token_store.h"
#include "net/url_encoding.h"
#include "platform/ini_file.h"
#include "platform/unique_fd.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

using namespace std::chrono_literals;

// Runs the built postlift-cli as a child process against a fake Google server inside the test,
// then checks exit code, output, settings file and the server's request log. The settings file is
// the state that carries over between runs: one run stores a token there and the next refreshes,
// reports or deletes it. AuthCli serves commands that end by themselves. AuthBrowser serves the
// loopback flow, where the child must stay alive while the test reads the opened address, sends
// the redirect and only then collects the result.
constexpr int kFailed = 2;
constexpr int kUsageError = 64;
// Compared with the scope parameter as a whole, so the order and the single space between the two
// scopes count.
const char* const kBothScopes = "https://mail.google.com/ https://www.googleapis.com/auth/contacts.readonly";

// The S256 transformation of RFC 7636 section 4.2, written out independently of the program.
std::string S256(const std::string& verifier) {
    // A SHA-256 digest is 32 bytes, or 256 bits: 42 characters of 6 bits use 252 of them and the
    // last 4 make a 43rd, so the result is 43 characters without padding.
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr), 1);
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    std::uint32_t bits = 0;
    int count = 0;
    for (const unsigned char byte : digest) {
        // Bits already written out stay in the upper part and are shifted away in time. Only the
        // lowest count bits still matter, at most 12, so 32 bits are enough.
        bits = (bits << 8) | byte;
        // The count before each byte cycles through 0, 2 and 4. A first byte of 0x4D (01001101)
        // gives 010011, which is 19 or 'T', and leaves 01 for the next character.
        count += 8;
        while (count >= 6) text += kAlphabet[(bits >> (count -= 6)) & 63];
    }
    // The 4 bits left after the last byte are moved up by 2, so the final character is filled with
    // zero bits on the right.
    if (count > 0) text += kAlphabet[(bits << (6 - count)) & 63];
    return text;
}

class AuthCli : public OAuthTest {
protected:
    // Blocks until the child exits, so it suits only commands that need nothing from the test
    // while they run. Returning a value rules out ASSERT macros here: a failed start is recorded
    // and the caller carries on with whatever result holds.
    ProcessResult Run(const std::vector<std::string>& args, std::string_view input = "") {
        std::vector<std::string> argv = {POSTLIFT_CLI_PATH, "--ini", SettingsFile().string(), "auth"};
        argv.insert(argv.end(), args.begin(), args.end());
        CliChild child;
        ProcessResult result;
        EXPECT_TRUE(child.Start(argv, input));
        EXPECT_TRUE(child.Finish(result, 60s)) << child.Error();
        // Checking here covers both output streams of every command that goes through Run, so the
        // single tests need not repeat it.
        ExpectNoSecret(result.out + result.err, Options());
        return result;
    }

    // Reads the value as it stands in the file, without deciphering it. A missing key gives the
    // empty string, which the tests take as signed out. The file is opened anew on each call
    // because child processes change it in between.
    [[nodiscard]] std::string StoredToken() const {
        return platform::IniFile(SettingsFile()).ReadString("Gmail", "Token", "");
    }

    // Counts only exchanges of an authorization code. Token refreshes carry another grant_type and
    // are left out.
    [[nodiscard]] std::size_t CodeGrants() const {
        std::size_t count = 0;
        for (const auto& request : m_google.Requests()) {
            // The comparison is a bool, so it adds 1 for a match and 0 otherwise.
            count += request.body.find("grant_type=authorization_code") != std::string::npos;
        }
        return count;
    }
};

TEST_F(AuthCli, UrlAsksForMailAndContactsWithTheOutOfBandRedirect) {
    // An ASSERT that fails inside a helper leaves only the helper. This wrapper ends the test as
    // well, so nothing runs without the fake.
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const auto result = Run({"url"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_TRUE(result.out.starts_with(m_google.BaseUrl() + "/o/oauth2/v2/auth?")) << result.out;
    EXPECT_EQ(result.out.find(' '), std::string::npos) << "copied whole from a terminal: " << result.out;
    // Drops the line end after the address, which would otherwise become part of the last
    // parameter's value. The ASSERT above has already ruled out empty output.
    auto query = QueryOf(result.out.substr(0, result.out.size() - 1));
    EXPECT_EQ(query["client_id"], Options().clientId);
    EXPECT_EQ(query["scope"], kBothScopes);
    EXPECT_EQ(query["redirect_uri"], "urn:ietf:wg:oauth:2.0:oob");
    EXPECT_EQ(query["response_type"], "code");
}

TEST_F(AuthCli, PastedCodeIsStoredRefreshesAndIsForgotten) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    struct Case {
        const char* name;
        std::string operand;
        std::string input;
    };
    // The operand "-" makes the program read the code from standard input. The second case
    // succeeds only if the spaces and the CRLF around the code are removed before the exchange.
    const std::vector<Case> cases = {
        {"as an argument", Options().code, ""},
        {"from standard input, pasted with spaces and CRLF", "-", "  " + Options().code + " \r\n"},
    };
    // Both cases share one settings file. Each ends with forget, so the second cannot pass on a
    // token left by the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Run({"code", c.operand}, c.input);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("signed in to Google"), std::string::npos) << result.out;
        EXPECT_FALSE(StoredToken().empty());
        EXPECT_EQ(ReadBytes(SettingsFile()).find(Options().refreshToken), std::string::npos) << "stored enciphered";
        // The word struct is required, because the function stat hides the type of the same name.
        struct stat info {};
        ASSERT_EQ(::stat(SettingsFile().c_str(), &info), 0);
        // The mask drops the file type bits. What remains must be exactly read and write for the
        // owner, with nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        result = Run({"status"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("it refreshes"), std::string::npos) << result.out;

        result = Run({"forget"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(StoredToken().empty());
        // Having no token is a failure by exit code, yet the message is looked for on standard
        // output, where status reports its findings.
        result = Run({"status"});
        EXPECT_EQ(result.exitCode, kFailed);
        EXPECT_NE(result.out.find("no token stored"), std::string::npos) << result.out;
    }
    const auto requests = m_google.Requests();
    ASSERT_FALSE(requests.empty());
    // The first request logged is the first case's exchange. It must name the same out-of-band
    // redirect as the authorization address, here with each colon form-encoded as %3A.
    EXPECT_NE(requests.front().body.find("redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob"), std::string::npos);
}

TEST_F(AuthCli, RefusedCodeStoresNothing) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    ASSERT_TRUE(auth::StoreGmailRefreshToken(SettingsFile(), "1//an-earlier-token"));
    // Taken in its stored form, so the comparison after the refused exchange shows that the entry
    // was left alone, not merely that some token is present.
    const std::string before = StoredToken();
    const auto result = Run({"code", "4/not-the-issued-code"});
    EXPECT_EQ(result.exitCode, kFailed);
    EXPECT_NE(result.err.find("the code was not accepted"), std::string::npos) << result.err;
    EXPECT_EQ(StoredToken(), before) << "a failed exchange keeps the earlier authorization";
}

TEST_F(AuthCli, StatusSaysWhenARejectedTokenWasDeleted) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    // The fake did not issue this token and refuses to refresh it. That makes status more than a
    // query: it tries the token and removes it when it is rejected.
    ASSERT_TRUE(auth::StoreGmailRefreshToken(SettingsFile(), "1//revoked-by-the-user"));
    const auto result = Run({"status"});
    EXPECT_EQ(result.exitCode, kFailed);
    EXPECT_NE(result.out.find("it has been deleted"), std::string::npos) << result.out;
    EXPECT_TRUE(StoredToken().empty());
}

TEST_F(AuthCli, WithoutAClientEveryActionFailsBeforeAnyRequest) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    // The fake is already running at this point, so its empty request log at the end proves that
    // the program stopped by itself and not for want of a server.
    WriteInstallation(false);
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"url"}, {"code", Options().code}, {"status"}, {"browser"}}) {
        SCOPED_TRACE(args.front());
        const auto result = Run(args);
        EXPECT_EQ(result.exitCode, kFailed);
        EXPECT_NE(result.err.find("no OAuth client is configured"), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    EXPECT_TRUE(m_google.Requests().empty());
}

// Starts no fake Google: these mistakes lie in the arguments alone and must be reported without a
// server to talk to.
TEST_F(AuthCli, UsageMistakesGiveExitCode64) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is searched for as a part of standard error, so the second case can give just
    // the beginning of the text that the first spells out.
    const std::vector<Case> cases = {
        {"no action", {}, "auth needs \"url\", \"code\", \"browser\", \"device\", \"status\" or \"forget\""},
        {"unknown action", {"login"}, "auth needs"},
        {"code without a code", {"code"}, "auth code needs CODE"},
        {"operand after status", {"status", "now"}, "unexpected argument \"now\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Run(c.args);
        EXPECT_EQ(result.exitCode, kUsageError);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// The loopback flow with the test as the browser: a fake xdg-open hands it the address the program opened.
class AuthBrowser : public AuthCli {
protected:
    // The tests of this class find the fake already running and must not start it themselves. A
    // fatal failure here makes GoogleTest skip the test body.
    void SetUp() override {
        FakeGoogleOptions options;
        options.redirectUri.clear();  // the port is the program's choice: checked below from the request log
        // The program makes up its verifier, so the fake cannot know it in advance. The tests
        // check it themselves by hashing it with S256 and comparing the result with the challenge.
        options.anyCodeVerifier = true;
        ASSERT_NO_FATAL_FAILURE(StartGoogle(options));
        // Must be in place before StartFlow, which uses it without checking that it holds a value.
        m_browser.emplace();
    }

    // Starts `auth browser` and waits until it opened the browser; the address it opened.
    std::string StartFlow(CliChild& child) {
        // Run would not do here, as it waits for the exit while the program waits for a redirect.
        // The caller owns the child and ends the flow with Finish.
        EXPECT_TRUE(child.Start({POSTLIFT_CLI_PATH, "--ini", SettingsFile().string(), "auth", "browser"}, ""));
        return m_browser->WaitForOpened();
    }

    // Call it after the redirect has been sent, or when a time-out is expected. It applies the
    // same secret check as Run, which this flow bypasses.
    ProcessResult Finish(CliChild& child) {
        ProcessResult result;
        EXPECT_TRUE(child.Finish(result, 30s)) << child.Error();
        ExpectNoSecret(result.out + result.err, Options());
        return result;
    }

    std::optional<StandInBrowser> m_browser;
};

TEST_F(AuthBrowser, CodeFromTheRedirectIsExchangedWithPkceAndStored) {
    CliChild child;
    const std::string url = StartFlow(child);
    auto query = QueryOf(url);
    std::smatch port;
    // The captures in port point into the string held by query, so that entry must stay unchanged
    // until the port number has been read.
    ASSERT_TRUE(std::regex_match(query["redirect_uri"], port, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << url;
    EXPECT_EQ(query["client_id"], Options().clientId);
    EXPECT_EQ(query["scope"], kBothScopes);
    EXPECT_EQ(query["response_type"], "code");
    EXPECT_EQ(query["code_challenge_method"], "S256");
    EXPECT_GE(query["state"].size(), 16u);

    // Returns the state as issued, which ties the redirect to this flow. The additional scope
    // parameter must not disturb the program.
    const std::string page = BrowserGet(
        static_cast<std::uint16_t>(std::stoi(port[1])),
        "/?state=" + net::PercentEncode(query["state"]) + "&code=" + net::PercentEncode(Options().code) + "&scope=x");
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    EXPECT_NE(page.find("Authorization received"), std::string::npos) << page;
    const auto result = Finish(child);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(url), std::string::npos) << "printed for a user without a desktop";
    EXPECT_FALSE(StoredToken().empty());

    const auto requests = m_google.Requests();
    // The test never fetches the authorization address, so the code exchange is the one request
    // expected. ASSERT is needed because the next lines read requests[0].
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> form(requests[0].form.begin(), requests[0].form.end());
    // The exchange must repeat the redirect address exactly, including the port the program picked
    // for this run.
    EXPECT_EQ(form["redirect_uri"], query["redirect_uri"]);
    const std::string& verifier = form["code_verifier"];
    EXPECT_TRUE(std::regex_match(verifier, std::regex(R"([A-Za-z0-9._~-]{43,128})"))) << verifier;
    // Links the two halves of the flow: the verifier sent with the code must hash to the challenge
    // announced earlier in the browser's address.
    EXPECT_EQ(S256(verifier), query["code_challenge"]);
    // Shows that the stored token can be used by a later process. The requests were copied before
    // this run, so it does not affect the count of one.
    EXPECT_EQ(Run({"status"}).exitCode, 0);
}

// A Microsoft account signs in at Microsoft's authorize endpoint; the code is redeemed with the verifier.
TEST_F(AuthBrowser, AMicrosoftAccountSignsInAtMicrosoft) {
    // Selects the Microsoft account and has to be written before StartFlow, because the child
    // works from this file. The same fake server plays Microsoft as well.
    ASSERT_TRUE(platform::IniFile(SettingsFile()).WriteString("Imap4", "Provider", "1"));
    CliChild child;
    const std::string url = StartFlow(child);
    EXPECT_TRUE(url.starts_with(m_google.BaseUrl() + "/common/oauth2/v2.0/authorize?")) << url;
    auto query = QueryOf(url);
    EXPECT_EQ(query["client_id"], Options().clientId);
    // The offline_access scope is what asks Microsoft for a refresh token; without it there would
    // be nothing lasting to store.
    EXPECT_EQ(query["scope"], "https://outlook.office.com/IMAP.AccessAsUser.All offline_access");
    EXPECT_EQ(query["code_challenge_method"], "S256");
    std::smatch port;
    ASSERT_TRUE(std::regex_match(query["redirect_uri"], port, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << url;
    const std::string page =
        BrowserGet(static_cast<std::uint16_t>(std::stoi(port[1])),
                   "/?state=" + net::PercentEncode(query["state"]) + "&code=" + net::PercentEncode(Options().code));
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
    const auto result = Finish(child);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("signed in to Microsoft"), std::string::npos) << result.out;
    // Each provider has its own section: this token is under Microsoft, while StoredToken reads
    // the one under Gmail.
    EXPECT_FALSE(platform::IniFile(SettingsFile()).ReadString("Microsoft", "Token", "").empty());
    EXPECT_TRUE(StoredToken().empty()) << "Google's authorization is untouched";
    const auto requests = m_google.Requests();
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> form(requests[0].form.begin(), requests[0].form.end());
    EXPECT_EQ(S256(form["code_verifier"]), query["code_challenge"]);
}

TEST_F(AuthBrowser, ForeignOrFailedRedirectIsRefusedAndStoresNothing) {
    using Target = std::string (*)(const std::string& state, const std::string& code);
    // The state exists only once the flow has started, so each case holds a function that builds
    // the redirect then. Lambdas without captures convert to this plain function pointer.
    struct Case {
        const char* name;
        Target target;  // the redirect the "browser" sends, given the issued state and the fake's code
        std::string message;
    };
    // The last two cases return the correct state, so they get past the state check and reach the
    // error handling. In the final one %1B%5B2Jx decodes to ESC [2Jx, a clear-screen sequence and
    // an x, and the ESC must come out as a question mark.
    const std::vector<Case> cases = {
        {"another state",
         [](const std::string& state, const std::string& code) {
             // Changes just the first character: a state beginning "Ab" becomes "Bb" and one
             // beginning "Qb" becomes "Ab". The length stays the same and the value always
             // differs.
             return "/?state=" + std::string(1, state[0] == 'A' ? 'B' : 'A') + state.substr(1) +
                    "&code=" + net::PercentEncode(code);
         },
         "state mismatch"},
        {"no state", [](const std::string&, const std::string& code) { return "/?code=" + net::PercentEncode(code); },
         "state mismatch"},
        {"user declined",
         [](const std::string& state, const std::string&) { return "/?error=access_denied&state=" + state; },
         "authorization not granted: access_denied"},
        {"escape sequence in the error",
         [](const std::string& state, const std::string&) { return "/?error=%1B%5B2Jx&state=" + state; },
         "authorization not granted: ?[2Jx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliChild child;
        auto query = QueryOf(StartFlow(child));
        const auto port = static_cast<std::uint16_t>(std::stoi(query["redirect_uri"].substr(17)));
        const std::string page = BrowserGet(port, c.target(query["state"], Options().code));
        // The browser gets a normal page even for a refused redirect. The refusal shows in the
        // exit code and on standard error.
        EXPECT_TRUE(page.starts_with("HTTP/1.1 200")) << page;
        const auto result = Finish(child);
        EXPECT_EQ(result.exitCode, kFailed);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "no terminal control from the redirect";
        EXPECT_TRUE(StoredToken().empty());
    }
    // Checked once after the loop: none of the four redirects led the program to redeem a code.
    EXPECT_EQ(CodeGrants(), 0u);
}

TEST_F(AuthBrowser, NoRedirectEndsAtTheTimeOut) {
    // Set before StartFlow, since a child receives its environment when it starts.
    const ScopedEnv timeout("POSTLIFT_AUTH_TIMEOUT", "1");
    CliChild child;
    const auto query = QueryOf(StartFlow(child));
    const auto port = static_cast<std::uint16_t>(std::stoi(query.at("redirect_uri").substr(17)));
    // A connection that never sends a request must not hold the flow past its time-out.
    const platform::UniqueFd idle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The connection stays open and silent until the test ends, so it is still there while Finish
    // waits for the program.
    ASSERT_EQ(::connect(idle.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto started = std::chrono::steady_clock::now();
    const auto result = Finish(child);
    // Well below the 30 seconds Finish allows, so a flow that is held up by the idle connection
    // but ends later still fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(result.exitCode, kFailed);
    EXPECT_NE(result.err.find("no answer from the browser in time"), std::string::npos) << result.err;
    EXPECT_TRUE(StoredToken().empty());
}

// Microsoft's device-code sign-in: the code to enter is shown, the program polls until the user has signed in, and
// the refresh token is stored enciphered; each IMAP connection of a Microsoft account then gets an access token from
// it, and a refresh token Microsoft refuses for good is deleted.
TEST_F(AuthCli, DeviceSignInStoresMicrosoftsTokenForEveryConnection) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    const auto signedIn = Run({"device"});
    ASSERT_EQ(signedIn.exitCode, 0) << signedIn.err;
    EXPECT_EQ(
        signedIn.out,
        "open https://microsoft.com/devicelogin on any device and enter the code ABCD-EFGH\nsigned in to Microsoft: "
        "the token is stored in " +
            SettingsFile().string() + "\n");
    const auto requests = m_google.Requests();
    // At least three: one for the device code, one poll before the user has signed in and one that
    // brings the token. More polls are allowed.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/common/oauth2/v2.0/devicecode");
    EXPECT_EQ(requests[1].path, "/common/oauth2/v2.0/token") << "polled until the user signed in";
    EXPECT_EQ(requests[2].path, "/common/oauth2/v2.0/token");
    const std::string stored = platform::IniFile(SettingsFile()).ReadString("Microsoft", "Token", "");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(Options().refreshToken), std::string::npos) << "stored enciphered";

    // Written only after the sign-in, which shows that the device command stores Microsoft's token
    // without this setting. The steps below depend on it to pick the Microsoft account.
    ASSERT_TRUE(platform::IniFile(SettingsFile()).WriteString("Imap4", "Provider", "1"));
    std::string accessToken;
    ASSERT_TRUE(LoadImapAccessToken(SettingsFile(), accessToken));
    EXPECT_EQ(accessToken, Options().accessToken);

    EXPECT_EQ(Run({"status"}).out, "token stored; it refreshes\n") << "the Microsoft sign-in, for a Microsoft account";
    EXPECT_EQ(Run({"forget"}).exitCode, 0);
    EXPECT_EQ(platform::IniFile(SettingsFile()).ReadString("Microsoft", "Token", ""), "");

    ASSERT_TRUE(auth::StoreMicrosoftRefreshToken(SettingsFile(), "revoked-refresh-token"));
    // The refusal does two things: no access token is returned, and the stored refresh token is
    // removed, as the next check shows.
    EXPECT_FALSE(LoadImapAccessToken(SettingsFile(), accessToken));
    EXPECT_EQ(platform::IniFile(SettingsFile()).ReadString("Microsoft", "Token", ""), "")
        << "a refused token is gone: the user signs in again";
    EXPECT_EQ(Run({"status"}).out, "no token stored\n");
}

TEST_F(AuthCli, ContactsPrintsWhatThePeopleApiHolds) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    // The resource name contactGroups/2f1c connects the two pages: the contact's membership refers
    // to it, and this page supplies the name 家族 that is printed.
    ASSERT_TRUE(m_google.SetPeoplePage(
        FakeGoogle::ContactFeed::PeopleGroups,
        R"({"contactGroups": [{"resourceName": "contactGroups/2f1c", "name": "家族", "formattedName": "家族"}]})"));
    ASSERT_TRUE(m_google.SetPeoplePage(FakeGoogle::ContactFeed::PeopleConnections,
                                       R"({"connections": [{"names": [{"displayName": "山田　花子"}],
            "emailAddresses": [{"value": "hanako@example.jp"}, {"value": "hanako@example.com"}],
            "memberships": [{"contactGroupMembership": {"contactGroupResourceName": "contactGroups/2f1c"}}]}]})"));
    // Run puts "auth" before its arguments, and contacts is a command of its own, so it is started
    // here with the same secret check.
    const auto runContacts = [this] {
        CliChild child;
        ProcessResult result;
        EXPECT_TRUE(child.Start({POSTLIFT_CLI_PATH, "--ini", SettingsFile().string(), "contacts"}, ""));
        EXPECT_TRUE(child.Finish(result, 60s)) << child.Error();
        ExpectNoSecret(result.out + result.err, Options());
        return result;
    };
    ASSERT_TRUE(auth::StoreGmailRefreshToken(SettingsFile(), Options().refreshToken));
    // The token is already stored, so the setting is the only thing left that can stop this run.
    auto result = runContacts();
    EXPECT_EQ(result.exitCode, kFailed) << "contacts are off in the settings";
    EXPECT_NE(result.err.find("config set ContactList Enabled 1"), std::string::npos) << result.err;

    ASSERT_TRUE(platform::IniFile(SettingsFile()).WriteBool("ContactList", "Enabled", true));
    result = runContacts();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // One line for each address, with name, address and group separated by tabs. The full-width
    // space in the name is printed as an ordinary one.
    EXPECT_EQ(result.out, "山田 花子\thanako@example.jp\t家族\n山田 花子\thanako@example.com\t家族\n");

    // Only the connections feed now answers 401. The run must fail with the HTTP status in its
    // message instead of printing an empty list.
    ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::PeopleConnections, 401, "{}", "application/json"));
    result = runContacts();
    EXPECT_EQ(result.exitCode, kFailed);
    EXPECT_NE(result.err.find("Gmail連絡先 - 連絡先取得失敗(HTTP/1.1 401 Unauthorized)"), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace postlift::test
