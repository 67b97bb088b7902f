#pragma once
// What the two libcurl clients (HTTP and FTP) share: process set-up, list ownership, option setting, reasons.

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace postlift::net {

struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// libcurl is set up once per process, whichever thread makes the first client.
[[nodiscard]] bool LibcurlReady();

// Asked during a transfer, on the transferring thread; true ends it (a stop request of the user).
using TransferStopCheck = std::function<bool()>;

// What libcurl's progress callback watches over one transfer: a stall past the read time-out (counted once armed,
// e.g. once connected), or a stop request, aborts it. libcurl asks at least about once a second, also while
// nothing arrives, so a stop takes effect within a second.
struct TransferWatch {
    TransferWatch(std::chrono::milliseconds timeout, TransferStopCheck stopCheck, bool armedNow = true)
        : readTimeout(timeout), stop(std::move(stopCheck)), armed(armedNow) {}

    // Data or a reply line came: the time-out starts again.
    void Activity() { lastActivity = std::chrono::steady_clock::now(); }
    // Why the transfer was aborted, for the caller's error text; empty when it was not.
    [[nodiscard]] std::string AbortReason() const;

    std::chrono::milliseconds readTimeout;
    TransferStopCheck stop;
    bool armed;
    bool stalled = false;
    bool stopped = false;
    curl_off_t bytesMoved = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
};

// CURLOPT_XFERINFOFUNCTION over a TransferWatch given as CURLOPT_XFERINFODATA.
int OnTransferProgress(void* watch, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);

// curl's reason for a result, with the detail of its error buffer when there is one.
[[nodiscard]] std::string CurlReason(CURLcode result, const char* errorText);

// Sets options in a row; the first failing option wins and the later ones are not set.
class OptionSetter {
public:
    explicit OptionSetter(CURL* handle) : m_handle(handle) {}

    template <typename Value>
    void Set(CURLoption option, Value value) {
        if (m_result == CURLE_OK) m_result = curl_easy_setopt(m_handle, option, value);
    }
    [[nodiscard]] CURLcode Result() const { return m_result; }

private:
    CURL* m_handle;
    CURLcode m_result = CURLE_OK;
};

}  // namespace postlift::net
