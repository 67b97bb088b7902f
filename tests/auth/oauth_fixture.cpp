#include "auth/oauth_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/unique_fd.h"

namespace postlift::test {
namespace {

// OR-ing 0x20 folds upper case onto lower, so 'F' and 'f' both give 15; c has to be a hex digit.
[[nodiscard]] int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace

std::map<std::string, std::string> QueryOf(const std::string& url) {
    std::map<std::string, std::string> fields;
    // With no "?" find gives npos, and npos + 1 wraps to 0, so a bare query string is read whole.
    std::stringstream pairs(url.substr(url.find('?') + 1));
    for (std::string pair; std::getline(pairs, pair, '&');) {
        std::string decoded;
        for (std::size_t i = 0; i < pair.size(); ++i) {
            // "%2F" gives 2 * 16 + 15 = 47, a "/"; a "%" without two characters after it is kept
            // as it stands.
            if (pair[i] == '%' && i + 2 < pair.size()) {
                decoded += static_cast<char>(Hex(pair[i + 1]) * 16 + Hex(pair[i + 2]));
                i += 2;
            } else {
                decoded += pair[i] == '+' ? ' ' : pair[i];
            }
        }
        const auto equals = decoded.find('=');
        fields[decoded.substr(0, equals)] = decoded.substr(equals + 1);
    }
    return fields;
}

std::string BrowserGet(std::uint16_t port, const std::string& target) {
    const platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "connect failed";
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
    if (::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return "send failed";
    }
    std::string answer;
    char buffer[4096];
    // No length is parsed: reading ends when the server closes the connection or recv fails, so
    // the server has to close after its answer.
    for (ssize_t count; (count = ::recv(fd.Get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, count);
    return answer;
}

StandInBrowser::StandInBrowser() {
    // Written aside and renamed, so the test never reads half an address.
    m_bin.Write("xdg-open",
                "#!/bin/sh\n"
                "printf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
    std::filesystem::permissions(m_bin / "xdg-open", std::filesystem::perms::owner_all);
    // The old PATH stays behind the folder because the script itself needs dirname and mv from it.
    m_path.emplace("PATH", m_bin.Path().string() + ":" + std::getenv("PATH"));
}

std::optional<std::string> StandInBrowser::TakeOpened() {
    if (!std::filesystem::exists(m_bin / "opened")) return std::nullopt;
    std::string address = m_bin.Read("opened");
    std::filesystem::remove(m_bin / "opened");
    return address;
}

std::string StandInBrowser::WaitForOpened(std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kPoll{20};
    // Time is counted in sleeps, not by a clock: the default 20 s allows 1000 looks 20 ms apart,
    // and a limit of 0 fails without looking.
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += kPoll) {
        if (auto address = TakeOpened()) return *address;
        std::this_thread::sleep_for(kPoll);
    }
    ADD_FAILURE() << "the browser was not opened";
    return {};
}

std::vector<std::string> SecretsOf(const FakeGoogleOptions& options) {
    return {options.clientSecret, options.code, options.refreshToken, options.accessToken};
}

void ExpectNoSecret(const std::string& text, const FakeGoogleOptions& options) {
    for (const auto& secret : SecretsOf(options)) {
        // An empty secret would be found at position 0 and fail here, so the options must fill all
        // four.
        EXPECT_EQ(text.find(secret), std::string::npos) << "a secret in: " << text;
    }
}

void OAuthTest::StartGoogle(const FakeGoogleOptions& options) {
    m_options = options;
    ASSERT_TRUE(m_google.Start(options)) << m_google.LastError();
    m_certFileEnv.emplace("SSL_CERT_FILE", m_google.CaFile().string());
    m_certDirEnv.emplace("SSL_CERT_DIR", std::nullopt);
    // Comes last because the file takes the client from m_options and the endpoints from the
    // running fake's BaseUrl.
    WriteInstallation(true);
}

void OAuthTest::WriteInstallation(bool withClient) {
    std::string text = "[OAuth2]\n";
    if (withClient) text += "ClientId=" + m_options.clientId + "\nClientSecret=" + m_options.clientSecret + "\n";
    if (!m_google.BaseUrl().empty()) {
        // A trailing "/" as a user might write it: the paths are appended without doubling it.
        for (const char* key : {"AccountsUrl", "TokenUrl", "ContactsUrl", "PeopleUrl"}) {
            text += std::string(key) + "=" + m_google.BaseUrl() + "/\n";
        }
    }
    // The same stand-in answers as Microsoft's identity platform, for the public client of the same id.
    if (withClient) text += "[Microsoft]\nClientId=" + m_options.clientId + "\n";
    if (withClient && !m_google.BaseUrl().empty()) text += "AuthorityUrl=" + m_google.BaseUrl() + "/\n";
    const auto file = m_folder.Write("postlift-oauth.ini", text);
    m_installationEnv.emplace("POSTLIFT_OAUTH_FILE", file.string());
}

}  // namespace postlift::test
