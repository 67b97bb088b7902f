// XOAUTH2 end to end: the stored refresh token becomes an access token at the fake Google, and Dovecot checks it
// at the fake's introspection endpoint.

#include <gtest/gtest.h>

#include "auth/token_store.h"
#include "engine/core/imap_connection.h"
#include "engine/engine_fixture.h"
#include "platform/ini_file.h"
#include "support/dovecot_server.h"
#include "support/fake_google.h"
#include "support/imap_probe.h"
#include "support/scoped_env.h"
#include "support/server_availability.h"

namespace postlift::test {
namespace {

// Runs the engine's mail login against real sockets: one fake token endpoint issues an access
// token, a second fake holds the token that introspection accepts, and Dovecot asks the second
// one. Servers starts the three, and XOAuth2::Start then points the process at them through two
// environment variables and stores a refresh token, so it must run before a test connects. The
// tests go on either through the engine and its callbacks or directly through ImapConnection.
// Equal issued and accepted tokens give a login, different ones a refusal.
const DovecotUser kUser{"tester", "the password"};

// Google hands out `issued`; the server accepts `accepted`. Equal for a valid token, different for a refused one.
struct Servers {
    FakeGoogle tokenEndpoint;
    FakeGoogle introspection;
    // Declared after both fakes, so it is destroyed before the endpoints it depends on.
    DovecotServer dovecot;
    FakeGoogleOptions tokenOptions;
    // Empty when all three servers started, otherwise the error of the first that did not; the
    // servers after that one are left unstarted.
    std::string failure;

    Servers(const std::string& issued, const std::string& accepted) {
        tokenOptions.user = kUser.name;
        tokenOptions.accessToken = issued;
        // Copied once the user and issued token are set, so the two fakes differ in the access
        // token alone and a refusal can have no other cause.
        FakeGoogleOptions introspectionOptions = tokenOptions;
        introspectionOptions.accessToken = accepted;
        DovecotOptions options;
        options.users = {kUser};
        if (!tokenEndpoint.Start(tokenOptions)) failure = tokenEndpoint.LastError();
        if (failure.empty() && !introspection.Start(introspectionOptions)) failure = introspection.LastError();
        options.oauth2IntrospectionUrl = introspection.IntrospectionUrl();
        // Dovecot comes last because its options carry the introspection URL.
        if (failure.empty() && !dovecot.Start(options)) failure = dovecot.LastError();
    }
};

// Start takes the place of SetUp because each test chooses its own pair of tokens. The engine, the
// scratch folder and the dispatcher come from EngineHarness.
class XOAuth2 : public ::testing::Test, public EngineHarness {
protected:
    void Start(const std::string& issued, const std::string& accepted) {
        m_servers = std::make_unique<Servers>(issued, accepted);
        // A skip or a failed ASSERT returns from Start only, not from the test that called it.
        // When the servers are required, an unavailable Dovecot falls through to the next line and
        // fails there with its message.
        if (m_servers->dovecot.Unavailable() && !ServersRequired()) GTEST_SKIP() << m_servers->failure;
        ASSERT_EQ(m_servers->failure, "");
        // One bundle trusts both test authorities: Dovecot's and the fake Google's.
        const auto bundle = m_folder.Write(
            "trust.pem", ReadBytes(m_servers->dovecot.CaFile()) + ReadBytes(m_servers->tokenEndpoint.CaFile()));
        // OpenSSL takes its default trust file from this variable. The guard is a member because a
        // local one would end with Start, before any connection is made.
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", bundle.string());
        const auto& options = m_servers->tokenOptions;
        const std::string base = m_servers->tokenEndpoint.BaseUrl();
        // Google's and Microsoft's URLs all lead to the same fake, so only the request path tells
        // which provider's endpoint was used.
        const auto installation = m_folder.Write(
            "postlift-oauth.ini", "[OAuth2]\nClientId=" + options.clientId + "\nClientSecret=" + options.clientSecret +
                                      "\nAccountsUrl=" + base + "\nTokenUrl=" + base +
                                      "\n[Microsoft]\nClientId=" + options.clientId + "\nAuthorityUrl=" + base + "\n");
        m_installation = std::make_unique<ScopedEnv>("POSTLIFT_OAUTH_FILE", installation.string());
        ASSERT_TRUE(auth::StoreGmailRefreshToken(IniPath(), options.refreshToken));
        // A wrong password: only the token can log in.
        m_host = {"127.0.0.1", kUser.name, "not the password", m_servers->dovecot.Port(), false};
    }

    // An empty secret would be found at position 0 of every text and fail the check, so all three
    // must be non-empty.
    void ExpectNoSecretIn(const std::vector<std::string>& texts) {
        const auto& options = m_servers->tokenOptions;
        for (const auto& text : texts) {
            for (const auto& secret : {options.clientSecret, options.refreshToken, options.accessToken}) {
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
            }
        }
    }

    std::unique_ptr<Servers> m_servers;
    std::unique_ptr<ScopedEnv> m_trust;
    std::unique_ptr<ScopedEnv> m_installation;
    THostData m_host;
};

TEST_F(XOAuth2, AValidTokenLogsInAndUploads) {
    POSTLIFT_SET_UP(Start("ya29.valid-token", "ya29.valid-token"));
    ASSERT_TRUE(m_servers->dovecot.CreateMailboxes(kUser.name, {"oauth"}));
    const auto mail = m_folder / "mail";
    std::filesystem::create_directory(mail);
    WriteBytes(mail / "a.eml", "Return-Path: <a@example.jp>\r\nSubject: via token\r\n\r\nbody\r\n");
    m_engine->SetImap4Host(m_host);
    m_engine->SetDataFolder(mail.string());
    m_engine->SetLabelRcv("oauth");
    m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
        // Posted, not called: the list worker waits until this handler returns, and the engine
        // refuses an upload while a listing is still running.
        m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
    };
    // Stays empty if the end is never reported, so the comparison below tells that case from a
    // reported false.
    std::optional<bool> uploadDone;
    m_engine->OnEndOfExecute = [&](TWorkerThread&, bool done) { uploadDone = done; };
    m_engine->Execute_FileList();
    RunUntilIdle();
    EXPECT_EQ(uploadDone, std::optional<bool>(true));

    // The probe logs in with the real password, so what it finds in the mailbox does not depend on
    // the token login under test.
    ImapProbe inspector({m_servers->dovecot.Port(), m_servers->dovecot.CaFile(), kUser.name, kUser.password, {}});
    ImapInspection inspection;
    ASSERT_TRUE(inspector.Inspect(false, inspection)) << inspector.LastFailure().message;
    ASSERT_TRUE(inspection.Find("oauth"));
    EXPECT_EQ(inspection.Find("oauth")->messages.size(), 1u);
    // One refresh per connection: the mailbox list and the upload.
    int refreshes = 0;
    for (const auto& request : m_servers->tokenEndpoint.Requests()) refreshes += request.path == "/oauth2/v4/token";
    EXPECT_EQ(refreshes, 2);
    ExpectNoSecretIn(StatusTexts());
}

// A Microsoft account logs in with the token of its own sign-in, through the same XOAUTH2.
TEST_F(XOAuth2, AMicrosoftAccountLogsInWithItsOwnToken) {
    POSTLIFT_SET_UP(Start("ya29.valid-token", "ya29.valid-token"));
    // Start stored a Gmail token; with that removed, the Microsoft one stored next is the only
    // token left to log in with.
    ASSERT_TRUE(auth::ForgetGmailToken(IniPath()));
    ASSERT_TRUE(auth::StoreMicrosoftRefreshToken(IniPath(), m_servers->tokenOptions.refreshToken));
    ASSERT_TRUE(platform::IniFile(IniPath()).WriteString("Imap4", "Provider", "1"));
    engine::ImapConnection connection(m_host, IniPath(), [] { return false; });
    ASSERT_EQ(connection.Connect(), engine::ImapConnection::ConnectResult::Connected) << connection.LastError();
    EXPECT_NE(connection.XOAuth2(), nullptr);
    const auto requests = m_servers->tokenEndpoint.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, "/common/oauth2/v2.0/token");
    connection.Logout();
}

TEST_F(XOAuth2, ARefusedTokenFailsTheLoginWithTheServersError) {
    // The refresh itself succeeds and yields the issued token; it is the introspection fake,
    // holding another one, that makes Dovecot answer NO.
    POSTLIFT_SET_UP(Start("ya29.issued-token", "ya29.another-token"));
    engine::ImapConnection connection(m_host, IniPath(), {});
    EXPECT_EQ(connection.Connect(), engine::ImapConnection::ConnectResult::Failed);
    EXPECT_EQ(connection.LastReplyCode(), "NO");
    ASSERT_NE(connection.XOAuth2(), nullptr);
    EXPECT_EQ(connection.XOAuth2()->StatusCode(), "401");
    EXPECT_EQ(connection.XOAuth2()->ErrorSchemes(), "bearer");
    EXPECT_EQ(connection.XOAuth2()->ErrorScope(), "mail");

    // The same refusal again, now through the engine's own upload thread, where the reply code has
    // to show up in a status text.
    m_engine->SetImap4Host(m_host);
    m_engine->Execute_FileUpload();
    RunUntilIdle();
    const auto texts = StatusTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "IMAP4 - エラー(CODE=NO)"), texts.end());
    ExpectNoSecretIn(texts);
    std::string stillStored;
    EXPECT_TRUE(LoadGmailAccessToken(IniPath(), stillStored)) << "a refused login keeps the refresh token";
}

}  // namespace
}  // namespace postlift::test
