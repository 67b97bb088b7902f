#pragma once
// One connection to the configured IMAP server, set up the same way for every IMAP worker: implicit TLS whatever
// the port, or STARTTLS on a plain connection when the settings say so (never a login before TLS), the server
// certificate verified, then AUTHENTICATE XOAUTH2 when the token store gives an access token, else LOGIN with the
// stored account.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "auth/sasl_xoauth2.h"
#include "engine/core/connection_failure.h"
#include "engine/core/host_data.h"
#include "net/imap_client.h"
#include "net/tls_stream.h"

namespace postlift::engine {

class ImapConnection {
public:
    enum class ConnectResult {
        Connected,
        NotConnected,  // the server ended the session at its greeting
        Failed,        // TLS, network or login failure; LastReplyCode() and LastError() tell more
    };

    using Failure = ConnectionFailureKind;

    // PrepareImapClient: takes host, port, user and password from the record; the refresh token comes from the
    // settings file. The stop check is polled while waiting for the server, so a cancel ends even a hanging
    // connection.
    ImapConnection(const THostData& host, std::filesystem::path iniFile, std::function<bool()> stopRequested);
    ImapConnection(const ImapConnection&) = delete;
    ImapConnection& operator=(const ImapConnection&) = delete;
    // Closes the stream (without LOGOUT) when the owner did not log out.
    ~ImapConnection();

    // Connect with automatic login: TLS handshake, greeting, then XOAUTH2 with a fresh access token or LOGIN.
    [[nodiscard]] ConnectResult Connect();
    [[nodiscard]] bool Connected() const { return m_connected; }
    net::ImapClient& Client() { return *m_client; }
    // LOGOUT and close; safe when not connected.
    void Logout();

    // "OK", "NO", "BAD" or empty: the result code of the client's last reply, for the status texts.
    [[nodiscard]] std::string LastReplyCode() const;
    // Why the last step failed, in words (never a password).
    [[nodiscard]] std::string LastError() const;
    // After a failed Connect, which step failed; after a failure once connected, Lost. With the reason.
    [[nodiscard]] ConnectionFailure LastFailure() const {
        return {m_connected ? Failure::Lost : m_failure, LastError()};
    }

    // The XOAUTH2 mechanism of the last login, or nullptr when LOGIN was used.
    [[nodiscard]] const TSASLXOAuth2* XOAuth2() const { return m_xoauth2.get(); }

private:
    // After the plain greeting: STARTTLS, the handshake, the capabilities anew; false with the reason.
    [[nodiscard]] bool StartTls();
    [[nodiscard]] net::ImapStatus LogIn();

    THostData m_host;
    std::filesystem::path m_iniFile;
    std::function<bool()> m_stopRequested;
    std::unique_ptr<TSASLXOAuth2> m_xoauth2;
    net::TlsStream m_stream;
    std::unique_ptr<net::ImapClient> m_client;
    bool m_connected = false;
    std::string m_error;
    Failure m_failure = Failure::None;
};

}  // namespace postlift::engine
