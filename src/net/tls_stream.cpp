/*
 * Runs a client-side TLS session over the socket of BufferedStream, which supplies the waiting,
 * the buffering and the plain I/O. Connect opens the socket and goes straight on to SetUp and
 * Handshake, while ConnectPlain stops at the socket and StartTls adds those two steps later.
 * Whether m_ssl is set decides if Receive and Send go through OpenSSL or pass bytes unchanged.
 * Failed reads and writes are turned into the base class's IoResult, so OpenSSL's codes stay in
 * here. OpenSSL's error queue belongs to the thread, not to the session, so it is emptied before
 * each handshake, read, write or shutdown call.
 */
#include "net/tls_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

#include "net/sigpipe_guard.h"

namespace postlift::net {
namespace {

// IP literals are verified against the certificate's IP entries and get no SNI (RFC 6066 section 3).
bool IsIpLiteral(const std::string& host) {
    in6_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The oldest queued OpenSSL error as text; the queue is emptied.
std::string OpenSslErrorText() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown TLS error";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// OpenSSL 3 reports a peer that closes without a close_notify alert as an error with this reason;
// for a reader it is the end of the connection like any other.
bool IsUnexpectedEof() {
    // Only peeks, so that for any other error Outcome can still take the text from the queue.
    const unsigned long code = ERR_peek_error();
    return ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

}  // namespace

void TlsStream::ContextFree::operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
void TlsStream::SslFree::operator()(SSL* ssl) const noexcept { SSL_free(ssl); }

TlsStream::TlsStream() = default;

// The base destructor could no longer reach this override, so the TLS part has to be closed here.
TlsStream::~TlsStream() { Close(); }

bool TlsStream::Connect(const std::string& host, std::uint16_t port) {
    Close();
    // Set ahead of each step, so that an early return already leaves the right value: Network,
    // then Tls, which Handshake may narrow to Certificate, and None only at the end.
    m_failedStep = ConnectFailure::Network;
    if (host.empty()) return Fail("no host name given");
    if (OpenSocket(host, port)) {
        m_failedStep = ConnectFailure::Tls;
        if (SetUp(host) && Handshake(host)) {
            m_failedStep = ConnectFailure::None;
            return true;
        }
    }
    Close();  // keeps LastError()
    return false;
}

bool TlsStream::ConnectPlain(const std::string& host, std::uint16_t port) {
    Close();
    m_failedStep = ConnectFailure::Network;
    if (host.empty()) return Fail("no host name given");
    if (!OpenSocket(host, port)) {
        Close();
        return false;
    }
    m_failedStep = ConnectFailure::None;
    return true;
}

// Needs the socket that ConnectPlain opened, because SetUp attaches the session to Socket().
bool TlsStream::StartTls(const std::string& host) {
    m_failedStep = ConnectFailure::Tls;
    if (InputBuffered()) {
        Close();
        return Fail("the server sent more than its answer to STARTTLS before TLS was up");
    }
    if (SetUp(host) && Handshake(host)) {
        m_failedStep = ConnectFailure::None;
        return true;
    }
    Close();  // keeps LastError()
    return false;
}

void TlsStream::Close() {
    if (m_ssl && m_sessionUsable) {
        const SigpipeGuard guard;
        ERR_clear_error();
        // One call sends our close_notify; waiting for the server's would only delay the end.
        (void)SSL_shutdown(m_ssl.get());
        ERR_clear_error();
    }
    m_sessionUsable = false;
    // Frees the session without closing the descriptor, which SSL_set_fd leaves to its owner; the
    // base class closes it below. With m_ssl null, a second Close sends no alert.
    m_ssl.reset();
    m_context.reset();
    BufferedStream::Close();
}

bool TlsStream::SetUp(const std::string& host) {
    m_context.reset(SSL_CTX_new(TLS_client_method()));
    if (!m_context) return Fail("cannot set up TLS: " + OpenSslErrorText());
    // Without SSL_VERIFY_PEER a client handshake would carry on after a failed certificate check.
    SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(m_context.get()) != 1 ||
        SSL_CTX_set_min_proto_version(m_context.get(), TLS1_2_VERSION) != 1) {
        return Fail("cannot set up TLS: " + OpenSslErrorText());
    }

    m_ssl.reset(SSL_new(m_context.get()));
    if (!m_ssl || SSL_set_fd(m_ssl.get(), Socket()) != 1) return Fail("cannot set up TLS: " + OpenSslErrorText());
    bool named = false;
    if (IsIpLiteral(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), host.c_str()) == 1;
    } else {
        // "*.example.org" still matches a host, "w*.example.org" does not.
        SSL_set_hostflags(m_ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        named =
            SSL_set1_host(m_ssl.get(), host.c_str()) == 1 && SSL_set_tlsext_host_name(m_ssl.get(), host.c_str()) == 1;
    }
    if (!named) return Fail("cannot set up TLS for " + host + ": " + OpenSslErrorText());
    return true;
}

bool TlsStream::Handshake(const std::string& host) {
    // One fixed deadline for the whole handshake: the rounds share it, so a slow server cannot
    // gain time with each message.
    const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout();
    for (;;) {
        // SSL_get_error also looks at the queue; a stale entry would make a mere "want read" look
        // fatal.
        ERR_clear_error();
        errno = 0;
        int result = 0;
        {
            const SigpipeGuard guard;
            result = SSL_connect(m_ssl.get());
        }
        if (result == 1) {
            m_sessionUsable = true;
            return true;
        }
        // Saved before the OpenSSL calls below can change it.
        const int savedErrno = errno;
        switch (SSL_get_error(m_ssl.get(), result)) {
            case SSL_ERROR_WANT_READ:
                if (!Await(IoResult::WantRead, deadline, ConnectTimeout())) return false;
                // Continues the for loop, calling SSL_connect again to resume the handshake; the
                // default case leaves only the switch.
                continue;
            case SSL_ERROR_WANT_WRITE:
                if (!Await(IoResult::WantWrite, deadline, ConnectTimeout())) return false;
                continue;
            default:
                break;
        }
        std::string reason;
        // Asked first because a rejected certificate also queues a more general error. The result
        // is X509_V_OK too when no certificate arrived, so earlier failures fall through to the
        // next branches.
        if (const long verified = SSL_get_verify_result(m_ssl.get()); verified != X509_V_OK) {
            m_failedStep = ConnectFailure::Certificate;
            reason =
                "the server's certificate is not accepted: " + std::string(X509_verify_cert_error_string(verified));
        } else if (ERR_peek_error() != 0) {
            reason = OpenSslErrorText();
        } else {
            reason = savedErrno != 0 ? std::strerror(savedErrno) : "the server closed the connection";
        }
        ERR_clear_error();
        return Fail("TLS handshake with " + host + " failed: " + reason);
    }
}

// Bytes OpenSSL has already taken off the socket no longer make it readable, so a wait on the
// socket alone could stall with input at hand.
bool TlsStream::LayerHoldsInput() const { return m_ssl && SSL_has_pending(m_ssl.get()) == 1; }

BufferedStream::IoResult TlsStream::Receive(char* data, std::size_t size, std::size_t& received, std::string& error) {
    if (!m_ssl) return ReceivePlain(data, size, received, error);  // before STARTTLS
    ERR_clear_error();
    errno = 0;
    if (SSL_read_ex(m_ssl.get(), data, size, &received) == 1) return IoResult::Done;
    const int savedErrno = errno;
    // SSL_read_ex reports every failure as 0, hence the constant.
    const int sslError = SSL_get_error(m_ssl.get(), 0);
    if (sslError == SSL_ERROR_SSL && IsUnexpectedEof()) {
        ERR_clear_error();
        // The session has ended with an error, so Close must not send an alert on it.
        m_sessionUsable = false;
        return IoResult::Closed;
    }
    return Outcome(sslError, savedErrno, error);
}

BufferedStream::IoResult TlsStream::Send(const char* data, std::size_t size, std::size_t& sent, std::string& error) {
    if (!m_ssl) return SendPlain(data, size, sent, error);  // before STARTTLS
    ERR_clear_error();
    errno = 0;
    int result = 0;
    {
        const SigpipeGuard guard;
        // After WantRead or WantWrite the call must be repeated with the same arguments, since
        // SetUp does not enable moving write buffers.
        result = SSL_write_ex(m_ssl.get(), data, size, &sent);
    }
    if (result == 1) return IoResult::Done;
    const int savedErrno = errno;
    return Outcome(SSL_get_error(m_ssl.get(), 0), savedErrno, error);
}

BufferedStream::IoResult TlsStream::Outcome(int sslError, int savedErrno, std::string& error) {
    switch (sslError) {
        // The direction is independent of the call: a read may have to wait for writing and a
        // write for reading.
        case SSL_ERROR_WANT_READ:
            return IoResult::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return IoResult::WantWrite;
        // The server sent its close_notify. m_sessionUsable stays set, so Close still answers with
        // ours.
        case SSL_ERROR_ZERO_RETURN:
            return IoResult::Closed;
        default:
            // After a fatal error no close alert may be sent.
            m_sessionUsable = false;
            // errno counts only for SSL_ERROR_SYSCALL; otherwise the queue gives the text, or
            // "unknown TLS error" when it is empty.
            error = sslError == SSL_ERROR_SYSCALL && savedErrno != 0 ? std::strerror(savedErrno) : OpenSslErrorText();
            return IoResult::Failed;
    }
}

}  // namespace postlift::net
