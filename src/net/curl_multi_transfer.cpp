#include "net/curl_multi_transfer.h"

#include <sys/select.h>

#include <algorithm>

namespace postlift::net {
namespace {

// curl_easy_perform's own cap on a wait, which keeps the progress callback (the stall check) running.
constexpr long kLongestWaitMs = 1000;
// libcurl 7.88 can read a PASV or EPSV reply and then wait on no socket and no near timer before it connects
// the data connection: curl_easy_perform sleeps its full second there. With nothing to wait on, it is asked
// again almost at once.
constexpr long kNoSocketWaitMs = 1;

CURLcode FromMultiCode(CURLMcode code) { return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT; }

// Whether libcurl has any socket to wait on (sockets above FD_SETSIZE do not show, which only shortens waits).
bool HasSocketToWaitOn(CURLM* multi) {
    fd_set readable;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int highest = -1;
    return curl_multi_fdset(multi, &readable, &writable, &failed, &highest) == CURLM_OK && highest >= 0;
}

long NextWaitMs(CURLM* multi) {
    long timeout = -1;
    if (curl_multi_timeout(multi, &timeout) != CURLM_OK || timeout < 0) timeout = kLongestWaitMs;
    return std::min(timeout, HasSocketToWaitOn(multi) ? kLongestWaitMs : kNoSocketWaitMs);
}

CURLcode FinishedResult(CURLM* multi, CURL* handle) {
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

}  // namespace

CurlMultiTransfer::CurlMultiTransfer() : m_multi(curl_multi_init()) {}

CURLcode CurlMultiTransfer::Perform(CURL* handle) {
    CURLM* const multi = m_multi.get();
    if (!multi) return CURLE_FAILED_INIT;
    CURLMcode code = curl_multi_add_handle(multi, handle);
    if (code != CURLM_OK) return FromMultiCode(code);
    int running = 1;
    while (code == CURLM_OK) {
        code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK || running == 0) break;
        code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(NextWaitMs(multi)), nullptr);
    }
    const CURLcode result = code == CURLM_OK ? FinishedResult(multi, handle) : FromMultiCode(code);
    curl_multi_remove_handle(multi, handle);
    return result;
}

}  // namespace postlift::net
