// The token store against the fake Google: what is sent, what is returned, and when [Gmail] Token goes.

#include "auth/token_store.h"

#include <gtest/gtest.h>

#include <string>

#include "auth/oauth_fixture.h"
#include "crypto/stored_value.h"
#include "platform/ini_file.h"

namespace postlift::test {
namespace {

// Doubles as ReadString's default and as m_storedValue for a missing key, so one comparison tells
// a deleted Token from an empty "Token=".
constexpr const char* kAbsent = "(absent)";

// How [Gmail] Token is found in the settings file.
enum class StoredToken {
    Valid,         // the refresh token the fake accepts, enciphered as the settings say
    Revoked,       // another refresh token, enciphered as the settings say
    OtherBinding,  // the valid one, enciphered for the other [Security] UseHardwareInfo
    Empty,         // "Token="
    Absent,
};

// WriteSettings keeps the enciphered token in m_storedValue, and a test later compares
// StoredValue() with it to see whether the program changed or removed the key. StartGoogle has to
// run first, since it replaces the Options() that the refresh token comes from.
class TokenStoreTest : public OAuthTest {
protected:
    // Writes the settings file: UseHardwareInfo (absent means the default, on), the token, ContactList Enabled.
    void WriteSettings(StoredToken stored, std::optional<bool> useHardwareInfo = std::nullopt,
                       bool contactsEnabled = true) {
        const bool binding = useHardwareInfo.value_or(true);
        std::string text;
        if (useHardwareInfo) text += std::string("[Security]\nUseHardwareInfo=") + (binding ? "1" : "0") + "\n";
        text += std::string("[ContactList]\nEnabled=") + (contactsEnabled ? "1" : "0") + "\n";
        switch (stored) {
            case StoredToken::Valid:
                m_storedValue = EncodeToken(Options().refreshToken, binding);
                break;
            case StoredToken::Revoked:
                m_storedValue = EncodeToken(Options().refreshToken + "-revoked", binding);
                break;
            case StoredToken::OtherBinding:
                // With the default setting binding is true, so the value is enciphered with false
                // and the program, going by the settings, can't read it back.
                m_storedValue = EncodeToken(Options().refreshToken, !binding);
                break;
            case StoredToken::Empty:
                m_storedValue.clear();
                break;
            case StoredToken::Absent:
                m_storedValue = kAbsent;
                break;
        }
        // An empty result from EncodeToken would write "Token=" and quietly turn the Valid case
        // into the Empty one.
        ASSERT_FALSE(stored != StoredToken::Empty && m_storedValue.empty()) << "EncodeToken failed";
        if (stored != StoredToken::Absent) text += "[Gmail]\nToken=" + m_storedValue + "\n";
        m_folder.Write("postlift.ini", text);
    }

    [[nodiscard]] std::string StoredValue() const {
        return platform::IniFile(SettingsFile()).ReadString("Gmail", "Token", kAbsent);
    }
    [[nodiscard]] std::size_t RequestCount() const { return m_google.Requests().size(); }

    std::string m_storedValue;
};

TEST_F(TokenStoreTest, GmailRefreshGivesAccessTokenAndKeepsTheRefreshToken) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    for (const std::optional<bool> useHardwareInfo :
         {std::optional<bool>(), std::optional(true), std::optional(false)}) {
        SCOPED_TRACE(useHardwareInfo ? (*useHardwareInfo ? "UseHardwareInfo on" : "UseHardwareInfo off") : "default");
        ASSERT_NO_FATAL_FAILURE(WriteSettings(StoredToken::Valid, useHardwareInfo));
        // The fake keeps the requests of earlier rounds, so the three rounds begin at 0, 1 and 2.
        const std::size_t before = RequestCount();
        std::string token;
        ASSERT_TRUE(LoadGmailAccessToken(SettingsFile(), token));
        EXPECT_EQ(token, Options().accessToken);
        EXPECT_EQ(StoredValue(), m_storedValue);
        const auto requests = m_google.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        // Looks at the last field only, so refresh_token has to stay the last one the program puts
        // into the form.
        EXPECT_EQ(requests.back().form.back(),
                  (std::pair<std::string, std::string>("refresh_token", Options().refreshToken)));
    }
}

TEST_F(TokenStoreTest, ContactRefreshGivesAccessToken) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    ASSERT_NO_FATAL_FAILURE(WriteSettings(StoredToken::Valid));
    std::string token;
    ASSERT_TRUE(LoadContactAccessToken(SettingsFile(), token));
    EXPECT_EQ(token, Options().accessToken);
    EXPECT_EQ(RequestCount(), 1u);
}

// One way for a refresh to fail, tried with both loaders. Members with a default describe the
// normal case, so a row names just what differs from it; requests and gmailDeletes are the
// expected outcome.
struct FailureRow {
    const char* id;
    StoredToken stored;
    FakeGoogleAnswer answer = FakeGoogleAnswer::Google;
    bool unreachable = false;
    bool clientInstalled = true;
    bool contactsEnabled = true;
    std::size_t requests;
    bool gmailDeletes;  // LoadGmailAccessToken removes [Gmail] Token; the contacts never do
};

class TokenStoreFailureTest : public TokenStoreTest, public ::testing::WithParamInterface<FailureRow> {
protected:
    // The fake starts first so that the installation file gets its URL, and only then is it
    // stopped, which leaves the file naming an endpoint where nothing answers. Dropping the client
    // rewrites the file StartGoogle made. A fatal failure in SetUp makes GoogleTest skip the test
    // body.
    void SetUp() override {
        const FailureRow& row = GetParam();
        FakeGoogleOptions options;
        options.answer = row.answer;
        ASSERT_NO_FATAL_FAILURE(StartGoogle(options));
        if (row.unreachable) {
            ASSERT_TRUE(m_google.Stop()) << m_google.LastError();
        }
        if (!row.clientInstalled) WriteInstallation(false);
        ASSERT_NO_FATAL_FAILURE(WriteSettings(row.stored, std::nullopt, row.contactsEnabled));
    }
};

// With a client installed, Token goes when Google refuses it or no token can be read. RevokedToken
// is sent and refused: 1 request, deleted. TokenForOtherBinding can't be read, so nothing is sent:
// 0 requests, deleted. ServerError is sent but not judged: 1 request, kept.
const FailureRow kFailureRows[] = {
    {.id = "RevokedToken", .stored = StoredToken::Revoked, .requests = 1, .gmailDeletes = true},
    {.id = "EmptyToken", .stored = StoredToken::Empty, .requests = 0, .gmailDeletes = true},
    {.id = "AbsentToken", .stored = StoredToken::Absent, .requests = 0, .gmailDeletes = true},
    // Another machine or a changed UseHardwareInfo: the value reads as empty.
    {.id = "TokenForOtherBinding", .stored = StoredToken::OtherBinding, .requests = 0, .gmailDeletes = true},
    // Google not reached or answering oddly says nothing about the token: it stays for the next connection.
    {.id = "HtmlInsteadOfJson",
     .stored = StoredToken::Valid,
     .answer = FakeGoogleAnswer::NotJson,
     .requests = 1,
     .gmailDeletes = false},
    {.id = "ServerError",
     .stored = StoredToken::Valid,
     .answer = FakeGoogleAnswer::ServerError,
     .requests = 1,
     .gmailDeletes = false},
    {.id = "GoogleUnreachable",
     .stored = StoredToken::Valid,
     .unreachable = true,
     .requests = 0,
     .gmailDeletes = false},
    // Without a client the program logs in with LOGIN and leaves the settings alone.
    {.id = "NoClientInstalled",
     .stored = StoredToken::Valid,
     .clientInstalled = false,
     .requests = 0,
     .gmailDeletes = false},
    {.id = "NoClientInstalledEmptyToken",
     .stored = StoredToken::Empty,
     .clientInstalled = false,
     .requests = 0,
     .gmailDeletes = false},
};

TEST_P(TokenStoreFailureTest, GmailGivesNoTokenAndDeletesOnlyADeadOne) {
    const FailureRow& row = GetParam();
    std::string token;
    EXPECT_FALSE(LoadGmailAccessToken(SettingsFile(), token));
    EXPECT_EQ(RequestCount(), row.requests);
    // For an empty token the two outcomes are kAbsent and "", so a key left in place without a
    // value counts as not deleted.
    EXPECT_EQ(StoredValue(), row.gmailDeletes ? kAbsent : m_storedValue);
}

// Expects the same request counts as Gmail, but the stored value must survive even where Gmail
// deletes it, as for RevokedToken.
TEST_P(TokenStoreFailureTest, ContactsGiveNoTokenAndDeleteNothing) {
    const FailureRow& row = GetParam();
    std::string token;
    EXPECT_FALSE(LoadContactAccessToken(SettingsFile(), token));
    EXPECT_EQ(RequestCount(), row.requests);
    EXPECT_EQ(StoredValue(), m_storedValue);
}

// The id becomes part of the GoogleTest name, so ids have to be unique and free of spaces and
// dashes.
INSTANTIATE_TEST_SUITE_P(Rows, TokenStoreFailureTest, ::testing::ValuesIn(kFailureRows),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.id); });

TEST_F(TokenStoreTest, ContactsOffMeansNoRequestWithAValidToken) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    ASSERT_NO_FATAL_FAILURE(WriteSettings(StoredToken::Valid, std::nullopt, /*contactsEnabled=*/false));
    // A marker, to show that a refused load leaves the caller's string alone and does not merely
    // return false.
    std::string token = "untouched";
    EXPECT_FALSE(LoadContactAccessToken(SettingsFile(), token));
    EXPECT_EQ(token, "untouched");
    EXPECT_EQ(RequestCount(), 0u);
    EXPECT_EQ(StoredValue(), m_storedValue);
}

TEST_F(TokenStoreTest, StoredRefreshTokenIsEncipheredAndForgettable) {
    ASSERT_NO_FATAL_FAILURE(StartGoogle());
    for (const bool useHardwareInfo : {true, false}) {
        SCOPED_TRACE(useHardwareInfo ? "UseHardwareInfo on" : "UseHardwareInfo off");
        // Each round starts from a file without [Gmail], so the token found below can only come
        // from StoreGmailRefreshToken.
        m_folder.Write("postlift.ini",
                       std::string("[Security]\nUseHardwareInfo=") + (useHardwareInfo ? "1" : "0") + "\n");
        ASSERT_TRUE(auth::StoreGmailRefreshToken(SettingsFile(), Options().refreshToken));
        EXPECT_EQ(m_folder.Read("postlift.ini").find(Options().refreshToken), std::string::npos) << "stored in clear";
        // Deciphering with the round's own setting shows that the store followed UseHardwareInfo
        // from the file.
        EXPECT_EQ(DecodeToken(StoredValue(), useHardwareInfo), Options().refreshToken);

        EXPECT_FALSE(auth::StoreGmailRefreshToken(SettingsFile(), "")) << "an empty token would erase the stored one";
        std::string token;
        // Loading after the rejected empty token shows that the earlier one is still stored and
        // usable.
        ASSERT_TRUE(LoadGmailAccessToken(SettingsFile(), token));
        EXPECT_EQ(token, Options().accessToken);

        ASSERT_TRUE(auth::ForgetGmailToken(SettingsFile()));
        EXPECT_EQ(StoredValue(), kAbsent);
        EXPECT_TRUE(auth::ForgetGmailToken(SettingsFile())) << "forgetting twice is fine";
    }
}

}  // namespace
}  // namespace postlift::test
