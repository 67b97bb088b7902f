#pragma once
// Ctrl+C (SIGINT) and SIGTERM turned into a call the main loop can act on.

#include <signal.h>

#include <array>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace postlift::app {

// While it lives, SIGINT and SIGTERM are blocked in every thread but its own watcher thread, so that no worker's
// system call is cut short; the handler only sets a flag and writes to a self-pipe, and the watcher thread calls
// onInterrupt for it. Create it on the main thread before any other thread starts; one at a time.
class InterruptWatcher {
public:
    // onInterrupt runs on the watcher thread, once per signal received.
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;
    // Stops the watcher thread and puts the signal mask and handlers back.
    ~InterruptWatcher();

    // Any thread: whether a signal has arrived.
    [[nodiscard]] bool Interrupted() const;

private:
    void Watch();

    std::function<void()> m_onInterrupt;
    platform::UniqueFd m_readEnd;
    platform::UniqueFd m_writeEnd;
    sigset_t m_signals{};
    sigset_t m_oldMask{};
    std::array<struct sigaction, 2> m_oldActions{};
    std::thread m_thread;
};

}  // namespace postlift::app
