#include "auth/oauth_fixture.h"

namespace postlift::test {

std::vector<std::string> SecretsOf(const FakeGoogleOptions& options) {
    return {options.clientSecret, options.code, options.refreshToken, options.accessToken};
}

void ExpectNoSecret(const std::string& text, const FakeGoogleOptions& options) {
    for (const auto& secret : SecretsOf(options)) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret in: " << text;
    }
}

void OAuthTest::StartGoogle(const FakeGoogleOptions& options) {
    m_options = options;
    ASSERT_TRUE(m_google.Start(options)) << m_google.LastError();
    m_certFileEnv.emplace("SSL_CERT_FILE", m_google.CaFile().string());
    m_certDirEnv.emplace("SSL_CERT_DIR", std::nullopt);
    WriteInstallation(true);
}

void OAuthTest::WriteInstallation(bool withClient) {
    std::string text = "[OAuth2]\n";
    if (withClient) text += "ClientId=" + m_options.clientId + "\nClientSecret=" + m_options.clientSecret + "\n";
    if (!m_google.BaseUrl().empty()) {
        // A trailing "/" as a user might write it: the paths are appended without doubling it.
        for (const char* key : {"AccountsUrl", "TokenUrl", "ContactsUrl"}) {
            text += std::string(key) + "=" + m_google.BaseUrl() + "/\n";
        }
    }
    const auto file = m_folder.Write("postlift-oauth.ini", text);
    m_installationEnv.emplace("POSTLIFT_OAUTH_FILE", file.string());
}

}  // namespace postlift::test
