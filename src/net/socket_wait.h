#pragma once
// Waiting on a non-blocking socket with a deadline while honouring a stop request.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace postlift::net {

// Asked while a stream waits; true ends the wait (a cancel from the user). Called on the waiting thread.
using StopCheck = std::function<bool()>;

using Deadline = std::chrono::steady_clock::time_point;

// How often a wait looks at its StopCheck.
inline constexpr std::chrono::milliseconds kStopPollInterval{500};

enum class WaitResult { Ready, TimedOut, Stopped, Failed };

// Waits until fd is readable (or writable when forWrite) or deadline passes. stop, when set, is asked before
// the wait and at least every kStopPollInterval. Errors and hang-ups of the socket count as Ready: the next
// read or write reports them.
[[nodiscard]] WaitResult WaitForSocket(int fd, bool forWrite, Deadline deadline, const StopCheck& stop);

// Waits until one of fds is readable or deadline passes; ready receives its index. Hang-ups count as readable.
[[nodiscard]] WaitResult WaitForAnyReadable(const std::vector<int>& fds, Deadline deadline, std::size_t& ready);

// The error text for a wait that did not end Ready; granted is the time the caller allowed, for the text.
[[nodiscard]] std::string WaitFailureText(WaitResult result, std::chrono::milliseconds granted);

}  // namespace postlift::net
