#pragma once
// Ctrl+C (SIGINT), SIGTERM and SIGHUP (the session ending) turned into a call the program can act on: it ends its
// own way (its workers stopped and waited for, its files written) instead of dying where the signal found it.

#include <signal.h>

#include <array>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace postlift::platform {

// While it lives, the three signals are blocked in every thread but its own watcher thread, so that no worker's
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
    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    sigset_t m_signals{};
    sigset_t m_oldMask{};
    std::array<struct sigaction, 3> m_oldActions{};
    std::thread m_thread;
};

}  // namespace postlift::platform
