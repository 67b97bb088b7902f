#include "platform/interrupt_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace postlift::platform {
namespace {

constexpr std::array kWatchedSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr char kInterruptByte = 'i';
constexpr char kStopByte = 'q';

// Shared with the signal handler: lock-free atomics are safe to touch there.
std::atomic<int> g_wakeFd{-1};
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int) {
    const int savedErrno = errno;
    g_interrupted.store(true);
    const char byte = kInterruptByte;
    // Non-blocking: with the pipe full, a wake-up is already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFd.load(), &byte, 1);
    errno = savedErrno;
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt) : m_onInterrupt(std::move(onInterrupt)) {
    g_interrupted.store(false);
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        m_readEnd = UniqueFd(fds[0]);
        m_writeEnd = UniqueFd(fds[1]);
        ::fcntl(m_writeEnd.Get(), F_SETFL, O_NONBLOCK);
    }
    g_wakeFd.store(m_writeEnd.Get());

    ::sigemptyset(&m_signals);
    for (const int signalNumber : kWatchedSignals) ::sigaddset(&m_signals, signalNumber);
    // Blocked here first, so every thread started from now on (the watcher included) inherits the block.
    ::pthread_sigmask(SIG_BLOCK, &m_signals, &m_oldMask);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kWatchedSignals.size(); ++i) ::sigaction(kWatchedSignals[i], &action, &m_oldActions[i]);
    m_thread = std::thread([this] { Watch(); });
}

InterruptWatcher::~InterruptWatcher() {
    const char byte = kStopByte;
    while (::write(m_writeEnd.Get(), &byte, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    // Unblocked while our handler is still in place: a signal still pending lands here, not in the old handler.
    ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
    for (std::size_t i = 0; i < kWatchedSignals.size(); ++i) ::sigaction(kWatchedSignals[i], &m_oldActions[i], nullptr);
    g_wakeFd.store(-1);
}

bool InterruptWatcher::Interrupted() const { return g_interrupted.load(); }

void InterruptWatcher::Watch() {
    ::pthread_sigmask(SIG_UNBLOCK, &m_signals, nullptr);
    for (;;) {
        char byte = 0;
        const ssize_t count = ::read(m_readEnd.Get(), &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0 || byte == kStopByte) break;
        m_onInterrupt();
    }
    // Blocked again before the thread ends, so that a late signal waits for the destructor's unblock.
    ::pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
}

}  // namespace postlift::platform
