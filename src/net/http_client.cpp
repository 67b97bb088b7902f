#include "net/http_client.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "crypto/scoped_cleanse.h"
#include "net/curl_support.h"

namespace postlift::net {
namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one request see and fill in.
struct Transfer {
    // The read time-out runs once connected; before, the connect time-out rules.
    explicit Transfer(TransferWatch progress) : watch(std::move(progress)) {}

    TransferWatch watch;
    std::string body;
    std::string statusLine;
};

// The callbacks run inside libcurl's C code: nothing may be thrown through it, so an allocation failure becomes a
// short count, which fails the transfer.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    try {
        transfer.body.append(data, size * count);
    } catch (...) {
        return 0;
    }
    return size * count;
}

// Called once per header line; each response (an interim 1xx one too) begins with its status line.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& transfer = *static_cast<Transfer*>(userData);
    transfer.watch.Activity();
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        try {
            transfer.statusLine = line;
        } catch (...) {
            return 0;
        }
    }
    return size * count;
}

int OnConnected(void* userData, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(userData);
    transfer.watch.armed = true;
    transfer.watch.Activity();
    return CURL_PREREQFUNC_OK;
}

// RFC 9110 section 5.6.2: a header name is a token.
bool IsHeaderName(std::string_view name) {
    constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               kTokenPunctuation.find(c) != std::string_view::npos;
    });
}

// libcurl takes "Name:" with nothing after it as "remove this header", so an empty value is refused as well.
bool IsHeaderValue(std::string_view value) {
    return !value.empty() && value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

CURLcode SetOptions(CURL* handle, const std::string& url, const HttpsHandler* https, curl_slist* headers,
                    const std::string* formBody, Transfer& transfer, char* errorText) {
    OptionSetter options(handle);
    options.Set(CURLOPT_URL, url.c_str());
    // Only the scheme the handler was made for: an address that changed its mind gets no silent plain request.
    options.Set(CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
    options.Set(CURLOPT_FOLLOWLOCATION, 0L);
    // Worker threads: no SIGALRM for name resolution time-outs.
    options.Set(CURLOPT_NOSIGNAL, 1L);
    options.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(HttpClient::kConnectTimeout.count()));
    options.Set(CURLOPT_ERRORBUFFER, errorText);
    options.Set(CURLOPT_WRITEFUNCTION, OnBody);
    options.Set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    options.Set(CURLOPT_HEADERFUNCTION, OnHeader);
    options.Set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    options.Set(CURLOPT_PREREQFUNCTION, OnConnected);
    options.Set(CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
    options.Set(CURLOPT_XFERINFOFUNCTION, OnTransferProgress);
    options.Set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer.watch));
    options.Set(CURLOPT_NOPROGRESS, 0L);
    options.Set(CURLOPT_HTTPHEADER, headers);
    if (https) {
        options.Set(CURLOPT_SSL_VERIFYPEER, 1L);
        options.Set(CURLOPT_SSL_VERIFYHOST, 2L);
        // A floor only: the highest version both sides know is negotiated.
        options.Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        if (!https->caFile.empty()) options.Set(CURLOPT_CAINFO, https->caFile.c_str());
        if (!https->caPath.empty()) options.Set(CURLOPT_CAPATH, https->caPath.c_str());
    }
    if (formBody) {
        options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(formBody->size()));
        options.Set(CURLOPT_POSTFIELDS, formBody->c_str());
    } else {
        options.Set(CURLOPT_HTTPGET, 1L);
    }
    return options.Result();
}

}  // namespace

void HttpClient::EasyHandleFree::operator()(void* handle) const noexcept { curl_easy_cleanup(handle); }

HttpClient::HttpClient(std::unique_ptr<HttpsHandler> https, std::chrono::milliseconds readTimeout)
    : m_handle(LibcurlReady() ? curl_easy_init() : nullptr), m_https(std::move(https)), m_readTimeout(readTimeout) {}

HttpClient::~HttpClient() = default;

bool HttpClient::PostForm(const std::string& url, const FormFields& fields) {
    std::string body = EncodeForm(fields);
    // The body carries the client secret and a code or token.
    const crypto::ScopedCleanse wipe(body.data(), body.size());
    return Perform(url, {{"Content-Type", "application/x-www-form-urlencoded"}}, &body);
}

bool HttpClient::Get(const std::string& url, const std::vector<HttpHeader>& headers) {
    return Perform(url, headers, nullptr);
}

bool HttpClient::Perform(const std::string& url, const std::vector<HttpHeader>& headers, const std::string* formBody) {
    m_body.clear();
    m_statusLine.clear();
    m_statusCode = 0;
    m_curlResult = CURLE_OK;
    m_lastError.clear();
    if (!m_handle) return Fail("libcurl could not be set up");

    SlistPtr headerList;
    for (const auto& header : headers) {
        // Neither the name (it may hold the bad bytes) nor the value (it may be a token) goes into the text.
        if (!IsHeaderName(header.name)) return Fail("a request header name is not an HTTP token");
        if (!IsHeaderValue(header.value))
            return Fail("the value of header " + header.name + " is empty or holds CR, LF or NUL");
        const std::string line = header.name + ": " + header.value;
        curl_slist* const appended = curl_slist_append(headerList.get(), line.c_str());
        if (!appended) return Fail("out of memory for the request headers");
        // Appending keeps the head of a list and makes the first node of an empty one.
        if (!headerList) headerList.reset(appended);
    }

    CURL* const handle = m_handle.get();
    curl_easy_reset(handle);  // keeps the open connection for the next request
    Transfer transfer(TransferWatch(m_readTimeout, m_stop, false));
    char errorText[CURL_ERROR_SIZE] = {};
    CURLcode result = SetOptions(handle, url, m_https.get(), headerList.get(), formBody, transfer, errorText);
    if (result == CURLE_OK) result = curl_easy_perform(handle);
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) m_statusCode = status;
    // The handle points at errorText and the header list, which end with this call.
    curl_easy_reset(handle);
    m_body = std::move(transfer.body);
    m_statusLine = std::move(transfer.statusLine);

    if (result != CURLE_OK) {
        m_curlResult = result;
        if (const std::string aborted = transfer.watch.AbortReason(); !aborted.empty()) return Fail(aborted);
        return Fail(CurlReason(result, errorText));
    }
    // Redirects are not followed, so a 3xx carries no usable answer either.
    if (m_statusCode < 200 || m_statusCode > 299) {
        return Fail(m_statusLine.empty() ? "HTTP status " + std::to_string(m_statusCode) : m_statusLine);
    }
    return true;
}

bool HttpClient::Fail(std::string reason) {
    m_lastError = std::move(reason);
    return false;
}

}  // namespace postlift::net

std::unique_ptr<postlift::net::HttpsHandler> CreateHttpsHandler(std::string_view url) {
    if (!url.starts_with("https:")) return nullptr;
    auto handler = std::make_unique<postlift::net::HttpsHandler>();
    handler->caFile = postlift::net::EnvironmentValue("SSL_CERT_FILE");
    handler->caPath = postlift::net::EnvironmentValue("SSL_CERT_DIR");
    return handler;
}
