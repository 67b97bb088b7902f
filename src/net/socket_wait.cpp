#include "net/socket_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace postlift::net {

WaitResult WaitForSocket(int fd, bool forWrite, Deadline deadline, const StopCheck& stop) {
    for (;;) {
        if (stop && stop()) return WaitResult::Stopped;
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a full millisecond left counts as timed out.
        if (remaining.count() <= 0) return WaitResult::TimedOut;
        pollfd entry{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        // With 1200 ms left the slices are about 500, 500 and 200 ms.
        const int slice = static_cast<int>(std::min(remaining, kStopPollInterval).count());
        const int ready = ::poll(&entry, 1, std::max(slice, 1));
        if (ready > 0) return WaitResult::Ready;
        // An expired slice or an interrupted poll goes round again.
        if (ready < 0 && errno != EINTR) return WaitResult::Failed;
    }
}

WaitResult WaitForAnyReadable(const std::vector<int>& fds, Deadline deadline, std::size_t& ready) {
    std::vector<pollfd> entries;
    for (const int fd : fds) entries.push_back({fd, POLLIN, 0});
    for (;;) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) return WaitResult::TimedOut;
        const int count = ::poll(entries.data(), entries.size(), static_cast<int>(remaining.count()));
        if (count < 0 && errno != EINTR) return WaitResult::Failed;
        for (std::size_t i = 0; count > 0 && i < entries.size(); ++i) {
            if (entries[i].revents != 0) {
                ready = i;
                return WaitResult::Ready;
            }
        }
    }
}

std::string WaitFailureText(WaitResult result, std::chrono::milliseconds granted) {
    switch (result) {
        case WaitResult::Stopped:
            return "stopped on request";
        case WaitResult::TimedOut:
            // 30000 ms reads "30 s", 1500 ms stays "1500 ms".
            return "no answer within " + (granted.count() % 1000 == 0 ? std::to_string(granted.count() / 1000) + " s"
                                                                      : std::to_string(granted.count()) + " ms");
        default:
            return "waiting for the socket failed";
    }
}

}  // namespace postlift::net
