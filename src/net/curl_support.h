#pragma once
// What the two libcurl clients (HTTP and FTP) share: process set-up, list ownership, option setting, reasons.

#include <curl/curl.h>

#include <memory>
#include <string>

namespace postlift::net {

struct SlistFree {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// libcurl is set up once per process, whichever thread makes the first client.
[[nodiscard]] bool LibcurlReady();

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
