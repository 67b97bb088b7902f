#pragma once
// A fake Google and an installation file pointing at it, for one test.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_google.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::test {

// Secrets the code must never put into a text it produces.
[[nodiscard]] std::vector<std::string> SecretsOf(const FakeGoogleOptions& options);
// Fails the test when text holds any of the secrets.
void ExpectNoSecret(const std::string& text, const FakeGoogleOptions& options);

// SSL_CERT_FILE trusts the fake's CA (SSL_CERT_DIR is unset), POSTLIFT_OAUTH_FILE names the test's installation file.
class OAuthTest : public ::testing::Test {
protected:
    // Starts the fake and points the installation file at it. Wrap in ASSERT_NO_FATAL_FAILURE.
    void StartGoogle(const FakeGoogleOptions& options = {});
    // The installation file with or without the client; the endpoints are the fake's once it runs.
    void WriteInstallation(bool withClient);

    [[nodiscard]] const FakeGoogleOptions& Options() const { return m_options; }
    [[nodiscard]] std::string TokenUrl() const { return m_google.BaseUrl() + "/oauth2/v4/token"; }
    [[nodiscard]] std::filesystem::path SettingsFile() const { return m_folder / "postlift.ini"; }

    TempFolder m_folder;
    FakeGoogle m_google;

private:
    FakeGoogleOptions m_options;
    std::optional<ScopedEnv> m_installationEnv;
    std::optional<ScopedEnv> m_certFileEnv;
    std::optional<ScopedEnv> m_certDirEnv;
};

}  // namespace postlift::test
