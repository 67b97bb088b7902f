#pragma once
// The TLS connection to the IMAP server: implicit TLS from the first byte, or TLS started on a plain connection
// (STARTTLS); certificate and host name verified either way.

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/buffered_stream.h"

namespace postlift::net {

// A TLS 1.2+ client stream. The server's chain is checked against the default trust store (which honours
// SSL_CERT_FILE and SSL_CERT_DIR) and its certificate must name the host (or IP address) that was dialled;
// there is no way to turn that off. Not shareable between threads.
class TlsStream final : public BufferedStream {
public:
    TlsStream();
    ~TlsStream() override;

    // Which step of Connect failed: the cause a user can act on differs (host and port, the port's protocol, the
    // trust store).
    enum class ConnectFailure {
        None,
        Network,      // the name did not resolve or the TCP connection was not made
        Tls,          // no TLS session: most likely the port does not speak TLS from its first byte
        Certificate,  // the server's certificate was not accepted
    };

    // TCP connect, then the handshake, each within the connect time-out. On false LastError() says why,
    // e.g. that the certificate was not accepted, and FailedStep() where.
    [[nodiscard]] bool Connect(const std::string& host, std::uint16_t port);
    // For STARTTLS: the TCP connection alone, bytes as they are until StartTls.
    [[nodiscard]] bool ConnectPlain(const std::string& host, std::uint16_t port);
    // The handshake over the plain connection, as Connect does it. Refused while received bytes wait unread: what
    // came before the handshake must not pass for what came through TLS.
    [[nodiscard]] bool StartTls(const std::string& host);
    [[nodiscard]] ConnectFailure FailedStep() const { return m_failedStep; }
    // Sends the TLS close alert (without waiting for the server's) and closes the socket.
    void Close() override;

protected:
    IoResult Receive(char* data, std::size_t size, std::size_t& received, std::string& error) override;
    IoResult Send(const char* data, std::size_t size, std::size_t& sent, std::string& error) override;
    [[nodiscard]] bool LayerHoldsInput() const override;

private:
    struct ContextFree {
        void operator()(SSL_CTX* context) const noexcept;
    };
    struct SslFree {
        void operator()(SSL* ssl) const noexcept;
    };
    using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;
    using SslPtr = std::unique_ptr<SSL, SslFree>;

    [[nodiscard]] bool SetUp(const std::string& host);
    [[nodiscard]] bool Handshake(const std::string& host);
    // Maps the SSL_get_error() code of a failed read or write (and the errno right after it) to a result.
    IoResult Outcome(int sslError, int savedErrno, std::string& error);

    ContextPtr m_context;
    SslPtr m_ssl;
    bool m_sessionUsable = false;  // handshake done and no fatal error since: a close alert may be sent
    ConnectFailure m_failedStep = ConnectFailure::None;
};

}  // namespace postlift::net
