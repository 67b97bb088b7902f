/*
 * Brings one IMAP session from an unopened stream to a logged-in client, and keeps the reason when
 * a step fails. Connect runs the steps in a fixed order: port check, connection, greeting,
 * STARTTLS if configured, then login. Before a step it sets m_failure to what a failure there
 * would mean, so an early return already carries the right kind. The client talks over m_stream,
 * which STARTTLS switches to TLS underneath it.
 */
#include "engine/core/imap_connection.h"

#include <limits>

#include "auth/token_store.h"

namespace postlift::engine {

ImapConnection::ImapConnection(const THostData& host, std::filesystem::path iniFile,
                               std::function<bool()> stopRequested)
    : m_host(host), m_iniFile(std::move(iniFile)), m_stopRequested(std::move(stopRequested)) {
    m_stream.SetStopCheck(m_stopRequested);
    m_client = std::make_unique<net::ImapClient>(m_stream);
}

// A failed Connect leaves the stream as it is; it is closed here or by Logout.
ImapConnection::~ImapConnection() { m_stream.Close(); }

namespace {

ImapConnection::Failure FailureOf(net::TlsStream::ConnectFailure step) {
    switch (step) {
        case net::TlsStream::ConnectFailure::Certificate:
            return ImapConnection::Failure::Certificate;
        case net::TlsStream::ConnectFailure::Tls:
            return ImapConnection::Failure::NotTls;
        case net::TlsStream::ConnectFailure::Network:
        case net::TlsStream::ConnectFailure::None:
            break;
    }
    return ImapConnection::Failure::Unreachable;
}

}  // namespace

ImapConnection::ConnectResult ImapConnection::Connect() {
    m_failure = Failure::Unreachable;
    // Checked before the cast to 16 bits, which would wrap 66529 round to port 993.
    if (m_host.Port <= 0 || m_host.Port > std::numeric_limits<std::uint16_t>::max()) {
        m_error = "invalid port " + std::to_string(m_host.Port);
        return ConnectResult::Failed;
    }
    const auto port = static_cast<std::uint16_t>(m_host.Port);
    if (!(m_host.StartTls ? m_stream.ConnectPlain(m_host.Host, port) : m_stream.Connect(m_host.Host, port))) {
        m_error = m_stream.LastError();
        m_failure = FailureOf(m_stream.FailedStep());
        return ConnectResult::Failed;
    }
    m_failure = Failure::Greeting;
    const auto greeting = m_client->ReadGreeting();
    if (greeting != net::ImapStatus::Ok) {
        m_error = m_client->LastError();
        // The client's own code is asked, because this class's LastReplyCode turns BYE into an
        // empty text.
        return m_client->LastReplyCode() == "BYE" ? ConnectResult::NotConnected : ConnectResult::Failed;
    }
    if (m_host.StartTls && !StartTls()) return ConnectResult::Failed;
    m_failure = Failure::Login;
    // A server that greets with PREAUTH has already logged the session in, so no login is sent.
    // With STARTTLS such a session has been turned away before this point.
    if (!m_client->Preauthenticated() && LogIn() != net::ImapStatus::Ok) {
        m_error = m_client->LastError().empty() ? m_client->LastReplyText() : m_client->LastError();
        return ConnectResult::Failed;
    }
    m_failure = Failure::None;
    // Set only after the login; from here on LastFailure reports Lost instead of m_failure.
    m_connected = true;
    return ConnectResult::Connected;
}

bool ImapConnection::StartTls() {
    // Nothing of the account goes over the connection before TLS is up.
    m_failure = Failure::NotTls;
    if (m_client->Preauthenticated()) {
        m_error =
            "the server logged in before TLS was started (PREAUTH): nothing is sent over such a connection; "
            "use its port with TLS from the start (993)";
        return false;
    }
    if (!m_client->HasCapability("STARTTLS")) {
        m_error =
            "the server offers no STARTTLS on this port: no password goes over a connection without TLS; use "
            "its port with TLS from the start (993)";
        return false;
    }
    // The server must accept the command before the handshake starts, since until then it still
    // expects plain IMAP on this stream.
    if (m_client->StartTls() != net::ImapStatus::Ok) {
        m_error = "the server refused STARTTLS: " +
                  (m_client->LastError().empty() ? m_client->LastReplyText() : m_client->LastError());
        return false;
    }
    if (!m_stream.StartTls(m_host.Host)) {
        m_error = m_stream.LastError();
        m_failure = FailureOf(m_stream.FailedStep());
        return false;
    }
    // IMAP requires a client to drop the capabilities learned before TLS and ask again; the login
    // must not rest on the plain greeting's list.
    if (m_client->RefreshCapabilities() != net::ImapStatus::Ok) {
        m_error = m_client->LastError().empty() ? m_client->LastReplyText() : m_client->LastError();
        return false;
    }
    return true;
}

net::ImapStatus ImapConnection::LogIn() {
    // Access tokens are fetched per connection and never kept.
    std::string accessToken;
    // Without an access token the stored user and password are used.
    if (!LoadImapAccessToken(m_iniFile, accessToken, m_stopRequested)) {
        return m_client->Login(m_host.User, m_host.Pass);
    }
    // Kept in a member rather than a local, so that XOAuth2() can still hand out the mechanism
    // after the login.
    m_xoauth2 = std::make_unique<TSASLXOAuth2>();
    ConfigureXOAuth2(*m_xoauth2, m_host.User);
    m_xoauth2->AccessToken = std::move(accessToken);
    return m_client->Authenticate(*m_xoauth2);
}

void ImapConnection::Logout() {
    // LOGOUT goes out only on a logged-in session, and its result is ignored because the stream is
    // closed either way.
    if (m_connected) (void)m_client->Logout();
    m_connected = false;
    m_stream.Close();
}

std::string ImapConnection::LastReplyCode() const {
    const std::string& code = m_client->LastReplyCode();
    return code == "OK" || code == "NO" || code == "BAD" ? code : std::string();
}

// A reason recorded by Connect comes before the client's own error text.
std::string ImapConnection::LastError() const { return m_error.empty() ? m_client->LastError() : m_error; }

}  // namespace postlift::engine
