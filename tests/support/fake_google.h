#pragma once
// A fake set of Google's OAuth endpoints and contact feeds for integration tests, started by
// tests/servers/fake_google.py.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace postlift::test {

// How the token endpoint answers.
enum class FakeGoogleAnswer {
    Google,       // checks every parameter and answers as Google does
    NotJson,      // HTTP 200 with an HTML page
    ServerError,  // HTTP 500
    Hang,         // reads the request and never answers
};

// The values the fake expects and issues; the defaults have the shapes of Google's.
struct FakeGoogleOptions {
    std::string clientId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
    std::string clientSecret = "Zq3-xY_7abcDEF0123456789";
    std::string code = "4/0AX4XfWh-test-authorization-code";
    std::string refreshToken = "1//0e-test-refresh-token_AbCdEfGhIjKlMnOp";
    std::string accessToken = "ya29.a0-test-access-token_QrStUvWxYz";
    std::string user = "tester@example.com";
    std::string redirectUri = "urn:ietf:wg:oauth:2.0:oob";  // empty: any (a loopback port is not known ahead)
    std::string codeVerifier;                               // when set, the code grant must carry it
    bool anyCodeVerifier = false;  // the code grant must carry a verifier, whatever it is (the test checks it)
    FakeGoogleAnswer answer = FakeGoogleAnswer::Google;
    std::optional<pid_t> ownerPid;  // the server stops when this process ends; default: this process
};

// One request as the fake received it; names and values decoded, in the order sent.
struct FakeGoogleRequest {
    std::string method;
    std::string path;
    std::string query;
    std::string contentType;
    std::string body;  // as sent, still percent-encoded
    std::vector<std::pair<std::string, std::string>> form;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The fake on 127.0.0.1 with its own test CA and temp folder; stopped and removed on destruction.
class FakeGoogle {
public:
    // The Atom feeds, and the People API's two lists.
    enum class ContactFeed { Groups, Contacts, PeopleGroups, PeopleConnections };

    FakeGoogle() = default;
    FakeGoogle(const FakeGoogle&) = delete;
    FakeGoogle& operator=(const FakeGoogle&) = delete;
    ~FakeGoogle();

    // Returns once the server accepts connections. One start per object.
    [[nodiscard]] bool Start(const FakeGoogleOptions& options);
    [[nodiscard]] bool Stop();

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] const std::filesystem::path& CaFile() const { return m_caFile; }
    // "https://127.0.0.1:PORT", the base of every endpoint.
    [[nodiscard]] const std::string& BaseUrl() const { return m_baseUrl; }
    // The introspection endpoint on a plain-HTTP port, for Dovecot's oauth2 passdb.
    [[nodiscard]] const std::string& IntrospectionUrl() const { return m_introspectionUrl; }
    // Every request so far, oldest first. A log line that cannot be read fails the test.
    [[nodiscard]] std::vector<FakeGoogleRequest> Requests() const;
    // What the feed answers from now on, until set again; a feed never set answers 404 with an empty body.
    // status is 200..599 and contentType printable ASCII, so that neither can break the answer's head. With
    // pageToken, the answer to a request for that page (letters, digits, "-" and "_").
    [[nodiscard]] bool SetContactFeed(ContactFeed feed, int status, const std::string& body,
                                      const std::string& contentType = "application/atom+xml; charset=UTF-8",
                                      const std::string& pageToken = "");
    // A People API page: status 200, JSON.
    [[nodiscard]] bool SetPeoplePage(ContactFeed feed, const std::string& body, const std::string& pageToken = "") {
        return SetContactFeed(feed, 200, body, "application/json; charset=UTF-8", pageToken);
    }
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }

private:
    [[nodiscard]] bool RunCommand(const std::vector<std::string>& args, nlohmann::json& answer);

    std::unique_ptr<TempFolder> m_folder;
    std::filesystem::path m_stateDir;
    std::uint16_t m_port = 0;
    std::filesystem::path m_caFile;
    std::string m_baseUrl;
    std::string m_introspectionUrl;
    std::filesystem::path m_requestLog;
    bool m_running = false;
    std::string m_lastError;
};

}  // namespace postlift::test
