#pragma once
// A fake Google and an installation file pointing at it, for one test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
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

// name -> value of a query string (the part after "?" of url); the test's own decoder, not the program's.
[[nodiscard]] std::map<std::string, std::string> QueryOf(const std::string& url);
// One HTTP/1.1 GET to 127.0.0.1:port, as the browser sends the redirect; the whole answer.
[[nodiscard]] std::string BrowserGet(std::uint16_t port, const std::string& target);

// A fake xdg-open first in PATH for the object's life: the address a program opens lands where the test, playing
// the browser, takes it.
class StandInBrowser {
public:
    StandInBrowser();
    // The address opened since the last call, if any.
    [[nodiscard]] std::optional<std::string> TakeOpened();
    // Waits for an address to be opened; empty, with a test failure, when none comes in time.
    [[nodiscard]] std::string WaitForOpened(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    TempFolder m_bin;
    std::optional<ScopedEnv> m_path;
};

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
