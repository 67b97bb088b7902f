#include "engine/core/throttled_action.h"

#include <system_error>
#include <utility>

namespace postlift::engine {

ThrottledAction::ThrottledAction(std::chrono::steady_clock::duration interval, std::function<void()> action)
    : m_interval(interval), m_action(std::move(action)), m_lastRun(std::chrono::steady_clock::now() - interval) {
    try {
        m_thread = std::jthread([this](const std::stop_token& stop) { ServeLateRequests(stop); });
    } catch (const std::system_error&) {
        // Too many threads already: unthrottled is slower, never wrong.
    }
}

void ThrottledAction::Request() {
    bool late = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_late) return;
        const auto now = std::chrono::steady_clock::now();
        late = m_thread.joinable() && now - m_lastRun < m_interval;
        if (late) {
            m_late = true;
        } else {
            m_lastRun = now;
        }
    }
    // Outside the lock: the action may take its owner's locks.
    if (late) {
        m_requested.notify_one();
    } else {
        m_action();
    }
}

void ThrottledAction::ServeLateRequests(const std::stop_token& stop) {
    std::unique_lock lock(m_mutex);
    while (m_requested.wait(lock, stop, [this] { return m_late; })) {
        const auto due = m_lastRun + m_interval;
        // Nothing ends this wait early but a stop: requests made meanwhile join this run.
        (void)m_requested.wait_until(lock, stop, due, [] { return false; });
        if (stop.stop_requested()) return;
        m_late = false;
        m_lastRun = std::chrono::steady_clock::now();
        lock.unlock();
        m_action();
        lock.lock();
    }
}

}  // namespace postlift::engine
