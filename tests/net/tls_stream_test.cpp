#include "net/tls_stream.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <memory>
#include <thread>

#include "net/fake_imap_server.h"
#include "net/sigpipe_guard.h"
#include "net/test_certificates.h"
#include "platform/unique_fd.h"
#include "support/loopback_port.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using postlift::net::TlsStream;
using postlift::platform::UniqueFd;
using postlift::test::FakeImapServer;
using postlift::test::ListenOnLoopback;
using postlift::test::ScopedEnv;
using postlift::test::Send;
using postlift::test::TempFolder;
using postlift::test::TestCertificateAuthority;
using ::testing::HasSubstr;

// Ten seconds, set on both the listening and the accepted socket. It bounds the accept and each
// read, so a client that never connects or goes silent ends the thread instead of hanging the
// join.
constexpr timeval kSafetyTimeout{10, 0};

// One TLS connection on 127.0.0.1 with the given certificate: greets after the handshake, then reads until
// the client closes. Records the server name the client asked for (SNI).
class TlsTestServer {
public:
    TlsTestServer(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile)
        : m_context(SSL_CTX_new(TLS_server_method()), &SSL_CTX_free), m_listener(ListenOnLoopback(m_port, 1)) {
        const bool ready =
            SSL_CTX_use_certificate_file(m_context.get(), certificateFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
            SSL_CTX_use_PrivateKey_file(m_context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
            m_listener.Valid() &&
            ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_RCVTIMEO, &kSafetyTimeout, sizeof(kSafetyTimeout)) == 0;
        // When setup fails the thread is not started, so ServerName and Received return empty
        // strings without waiting.
        if (!ready) {
            ADD_FAILURE() << "the TLS test server cannot start";
            return;
        }
        // Started last, when the members it uses are built. The thread keeps `this`, so the object
        // must stay at one address, which StartServer ensures with make_unique.
        m_thread = std::thread([this] { Serve(); });
    }
    ~TlsTestServer() {
        // Destroying a joinable std::thread terminates the process, and Serve still uses the
        // members, so the thread is joined here unless a getter has already done it.
        if (m_thread.joinable()) m_thread.join();
    }

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // After the client has closed: what the client asked for with SNI and what it sent.
    [[nodiscard]] std::string ServerName() {
        // Joining first keeps this read from racing with Serve. The call therefore blocks until
        // the client closes or a timeout expires; a second call finds nothing to join.
        if (m_thread.joinable()) m_thread.join();
        return m_serverName;
    }
    [[nodiscard]] std::string Received() {
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

private:
    void Serve() {
        // The client may close before the greeting is written; that must not end the test process.
        const postlift::net::SigpipeGuard guard;
        const UniqueFd connection(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.Valid()) return;
        ::setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, &kSafetyTimeout, sizeof(kSafetyTimeout));
        // Declared after connection, so the SSL object is freed before its descriptor is closed.
        // SSL_set_fd does not take ownership of the descriptor.
        const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(m_context.get()), &SSL_free);
        SSL_set_fd(ssl.get(), connection.Get());
        if (SSL_accept(ssl.get()) != 1) return;  // the client refused us, as some tests intend
        // The name is null when the client sent no SNI, which leaves m_serverName empty; the IP
        // address test relies on that.
        if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name)) m_serverName = name;
        const std::string greeting = "* OK ready\r\n";
        SSL_write(ssl.get(), greeting.data(), static_cast<int>(greeting.size()));
        char buffer[256];
        int count = 0;
        while ((count = SSL_read(ssl.get(), buffer, sizeof(buffer))) > 0) m_received.append(buffer, count);
    }

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_context;
    std::uint16_t m_port = 0;  // before m_listener, which sets it
    UniqueFd m_listener;
    std::thread m_thread;
    std::string m_serverName;
    std::string m_received;
};

// localhost is used only where it means 127.0.0.1 alone, so that no test dials another address.
bool LocalhostIsOnly127001() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0) return false;
    bool only = true;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // The family is tested first because the cast to sockaddr_in fits AF_INET entries alone.
        only = only && entry->ai_family == AF_INET &&
               reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    ::freeaddrinfo(found);
    return only;
}

// Trusts only the test CA: the system's roots are hidden behind an empty folder.
class TlsStreamTest : public ::testing::Test {
protected:
    TlsStreamTest() : m_trustedCa("Postlift test CA") {
        m_trustedCa.WriteCertificate(m_folder / "ca.pem");
        std::filesystem::create_directory(m_folder / "no-roots");
    }

    // A server with a certificate from issuer for subjectAltNames.
    std::unique_ptr<TlsTestServer> StartServer(const TestCertificateAuthority& issuer, const std::string& names) {
        // Each call overwrites the same two files. That works because the server loads them in its
        // constructor, before another call can replace them.
        issuer.Issue(names, m_folder / "server.pem", m_folder / "server.key");
        return std::make_unique<TlsTestServer>(m_folder / "server.pem", m_folder / "server.key");
    }

    TempFolder m_folder;
    TestCertificateAuthority m_trustedCa;
    // Both variables follow m_folder because their paths are built from it and members are
    // initialised in declaration order. OpenSSL's default trust lookup reads them.
    ScopedEnv m_certFile{"SSL_CERT_FILE", (m_folder / "ca.pem").string()};
    ScopedEnv m_certDir{"SSL_CERT_DIR", (m_folder / "no-roots").string()};
};

TEST_F(TlsStreamTest, AcceptsACertificateForTheIpAddressAndCarriesBytesBothWays) {
    const auto server = StartServer(m_trustedCa, "IP:127.0.0.1");
    TlsStream stream;
    ASSERT_TRUE(stream.Connect("127.0.0.1", server->Port())) << stream.LastError();
    std::string line;
    ASSERT_TRUE(stream.ReadLine(line)) << stream.LastError();
    EXPECT_EQ(line, "* OK ready");
    ASSERT_TRUE(stream.Write("A1 LOGOUT\r\n")) << stream.LastError();
    stream.Close();
    EXPECT_EQ(server->Received(), "A1 LOGOUT\r\n");
    EXPECT_EQ(server->ServerName(), "") << "no SNI for an IP address";
}

TEST_F(TlsStreamTest, AcceptsACertificateForTheHostNameAndSendsItAsServerName) {
    if (!LocalhostIsOnly127001()) GTEST_SKIP() << "localhost does not resolve to 127.0.0.1 alone here";
    const auto server = StartServer(m_trustedCa, "DNS:localhost");
    TlsStream stream;
    ASSERT_TRUE(stream.Connect("localhost", server->Port())) << stream.LastError();
    stream.Close();
    EXPECT_EQ(server->ServerName(), "localhost");
}

struct RefusalRow {
    const char* name;
    bool fromTrustedCa;
    std::string subjectAltNames;
    std::string host;
    std::string reason;  // part of LastError()
};

TEST_F(TlsStreamTest, RefusesCertificatesThatDoNotVerify) {
    // This CA is not written to ca.pem, so a certificate it issues has no trusted issuer even
    // though its address matches.
    const TestCertificateAuthority unknownCa("Someone else's CA");
    const RefusalRow rows[] = {
        {"unknown CA", false, "IP:127.0.0.1", "127.0.0.1", "unable to get local issuer certificate"},
        {"certificate for another host name", true, "DNS:mail.example.test", "127.0.0.1", "IP address mismatch"},
        {"certificate for another IP address", true, "IP:127.0.0.2", "127.0.0.1", "IP address mismatch"},
        {"IP certificate dialled by name", true, "IP:127.0.0.1", "localhost", "hostname mismatch"},
    };
    const bool localhostUsable = LocalhostIsOnly127001();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.host == "localhost" && !localhostUsable) continue;
        const auto server = StartServer(row.fromTrustedCa ? m_trustedCa : unknownCa, row.subjectAltNames);
        // Declared after server and so destroyed before it: the client side is gone when the
        // server's destructor joins its thread.
        TlsStream stream;
        EXPECT_FALSE(stream.Connect(row.host, server->Port()));
        EXPECT_THAT(stream.LastError(), HasSubstr("certificate is not accepted"));
        EXPECT_THAT(stream.LastError(), HasSubstr(row.reason));
        EXPECT_EQ(stream.FailedStep(), TlsStream::ConnectFailure::Certificate);
        std::string line;
        EXPECT_FALSE(stream.ReadLine(line)) << "a refused stream stays closed";
    }
}

TEST(TlsStream, ReportsARefusedConnection) {
    TlsStream stream;
    EXPECT_FALSE(stream.Connect("127.0.0.1", postlift::test::UnusedLoopbackPort()));
    EXPECT_THAT(stream.LastError(), HasSubstr("Connection refused"));
    EXPECT_EQ(stream.FailedStep(), TlsStream::ConnectFailure::Network);
}

TEST(TlsStream, TellsAPortThatSpeaksPlainTextFromACertificateProblem) {
    // The greeting arrives where the client expects a TLS record, so the handshake fails before
    // there is a certificate to judge. The step must be Tls, not Certificate.
    FakeImapServer plain({Send("* OK plain IMAP ready")});
    TlsStream stream;
    EXPECT_FALSE(stream.Connect("127.0.0.1", plain.Port()));
    EXPECT_THAT(stream.LastError(), HasSubstr("TLS handshake"));
    EXPECT_EQ(stream.FailedStep(), TlsStream::ConnectFailure::Tls);
    stream.Close();
    (void)plain.Finish();
}

}  // namespace
