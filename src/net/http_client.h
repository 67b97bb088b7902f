#pragma once
// HTTP(S) requests for the OAuth token endpoint and the contact feeds, over libcurl.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_support.h"
#include "net/url_encoding.h"

namespace postlift::net {

// The TLS side of an HttpClient. The server certificate is always verified (chain and host name); there is no
// switch to turn that off. Empty paths mean libcurl's own trust store.
struct HttpsHandler {
    std::string caFile;  // PEM file of trusted roots
    std::string caPath;  // folder of hashed certificates
};

// One extra request header. Values carrying CR, LF or NUL are refused, so no header line can be injected.
struct HttpHeader {
    std::string name;
    std::string value;
};

// One libcurl easy handle, kept for the requests of one operation (the connection is reused between them).
// Redirects are not followed. Not shareable between threads; one client per thread is fine.
class HttpClient {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{15000};
    // The longest wait for the next bytes from the server once connected.
    static constexpr std::chrono::milliseconds kReadTimeout{15000};

    // With a handler the client speaks TLS only and refuses plain addresses; without one, plain HTTP only.
    explicit HttpClient(std::unique_ptr<HttpsHandler> https, std::chrono::milliseconds readTimeout = kReadTimeout);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Asked about once a second during a request; true ends it ("stopped on request").
    void SetStopCheck(TransferStopCheck stop) { m_stop = std::move(stop); }

    // POSTs the fields as an application/x-www-form-urlencoded body (see EncodeForm). True for a 2xx answer;
    // on false LastError() says why and an HTTP answer's body and status stay readable.
    [[nodiscard]] bool PostForm(const std::string& url, const FormFields& fields);
    [[nodiscard]] bool Get(const std::string& url, const std::vector<HttpHeader>& headers = {});

    // Of the last request; empty or 0 when no answer arrived.
    [[nodiscard]] const std::string& Body() const noexcept { return m_body; }
    [[nodiscard]] long StatusCode() const noexcept { return m_statusCode; }
    // The final answer's status line without its line end, e.g. "HTTP/1.1 401 Unauthorized".
    [[nodiscard]] const std::string& StatusLine() const noexcept { return m_statusLine; }
    // libcurl's result code (CURLE_OK = 0 also for an HTTP error status).
    [[nodiscard]] int CurlResult() const noexcept { return m_curlResult; }
    // The status line, or libcurl's reason. Never holds the address, the request body or header values, which
    // may carry secrets.
    [[nodiscard]] const std::string& LastError() const noexcept { return m_lastError; }

private:
    struct EasyHandleFree {
        void operator()(void* handle) const noexcept;
    };

    [[nodiscard]] bool Perform(const std::string& url, const std::vector<HttpHeader>& headers,
                               const std::string* formBody);
    [[nodiscard]] bool Fail(std::string reason);

    std::unique_ptr<void, EasyHandleFree> m_handle;
    std::unique_ptr<HttpsHandler> m_https;
    std::chrono::milliseconds m_readTimeout;
    TransferStopCheck m_stop;
    std::string m_body;
    std::string m_statusLine;
    long m_statusCode = 0;
    int m_curlResult = 0;
    std::string m_lastError;
};

}  // namespace postlift::net

// The TLS handler for a request to url: one when url begins with "https:" (exactly so, case-sensitive), else none
// and the request goes plain. Debian's libcurl has a fixed trust store and ignores SSL_CERT_FILE and SSL_CERT_DIR,
// so they are read here: they choose the roots as they do for the IMAP connection (tests trust their CA so).
[[nodiscard]] std::unique_ptr<postlift::net::HttpsHandler> CreateHttpsHandler(std::string_view url);
