/*
 * Gives libcurl clients their set-up, abort check and error texts: OnTransferProgress ends a
 * transfer by marking its TransferWatch and returning nonzero, and AbortReason then turns the mark
 * into words.
 */
#include "net/curl_support.h"

#include <string_view>

namespace postlift::net {

bool LibcurlReady() {
    // A failed set-up is remembered as well and not tried again.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

std::string TransferWatch::AbortReason() const {
    if (stopped) return "stopped on request";
    if (stalled) return "no reply or data from the server for " + std::to_string(readTimeout.count()) + " ms";
    return {};
}

int OnTransferProgress(void* data, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& watch = *static_cast<TransferWatch*>(data);
    if (watch.stop && watch.stop()) {
        watch.stopped = true;
        return 1;
    }
    // A change in the sum of both directions restarts the time-out before it is checked below.
    if (downloaded + uploaded != watch.bytesMoved) {
        watch.bytesMoved = downloaded + uploaded;
        watch.Activity();
    }
    if (watch.armed && std::chrono::steady_clock::now() - watch.lastActivity > watch.readTimeout) {
        watch.stalled = true;
        return 1;
    }
    return 0;
}

std::string CurlReason(CURLcode result, const char* errorText) {
    std::string reason = curl_easy_strerror(result);
    // errorText must be NUL-terminated and not null; an empty one leaves curl's general text
    // alone.
    std::string_view detail(errorText);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.remove_suffix(1);
    if (!detail.empty()) {
        reason += ": ";
        reason += detail;
    }
    return reason;
}

}  // namespace postlift::net
