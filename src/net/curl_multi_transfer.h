#pragma once
// Runs transfers of one easy handle to their end, like curl_easy_perform, without the idle second that
// libcurl 7.88 can add to every FTP data connection.

#include <curl/curl.h>

#include <memory>

namespace postlift::net {

// The multi handle keeps the connections between transfers, as the easy handle's built-in one would.
class CurlMultiTransfer {
public:
    CurlMultiTransfer();

    // The transfer's result; CURLE_FAILED_INIT or CURLE_OUT_OF_MEMORY when the multi handle failed.
    [[nodiscard]] CURLcode Perform(CURL* handle);

private:
    struct MultiFree {
        void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
    };
    std::unique_ptr<CURLM, MultiFree> m_multi;
};

}  // namespace postlift::net
