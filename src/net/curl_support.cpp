/*
 * Sets up libcurl for the process and builds readable failure texts from its result codes.
 */
#include "net/curl_support.h"

#include <string_view>

namespace postlift::net {

bool LibcurlReady() {
    // A local static is initialised once even when threads race, and a failure is remembered, not
    // retried.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

std::string CurlReason(CURLcode result, const char* errorText) {
    std::string reason = curl_easy_strerror(result);
    std::string_view detail(errorText);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.remove_suffix(1);
    if (!detail.empty()) {
        reason += ": ";
        reason += detail;
    }
    return reason;
}

}  // namespace postlift::net
