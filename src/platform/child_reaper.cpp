#include "platform/child_reaper.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace postlift::platform {
namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

// True when `pid` needs no more waiting: reaped now, or no longer a child of ours.
bool Reaped(pid_t pid) {
    const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
    return result == pid || (result < 0 && errno != EINTR);
}

}  // namespace

ChildReaper::~ChildReaper() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

ChildReaper& ChildReaper::Process() {
    static ChildReaper reaper;
    return reaper;
}

void ChildReaper::Add(pid_t pid) noexcept {
    const std::lock_guard lock(m_mutex);
    try {
        m_children.push_back(pid);
        if (!m_running) {
            // A finished thread has already left Run(), which cleared m_running under this mutex.
            if (m_thread.joinable()) {
                m_thread.join();
            }
            m_thread = std::thread([this] { Run(); });
            m_running = true;
        }
    } catch (const std::exception&) {
        // Out of memory or threads: nothing to do but leave the child to a later Add or to init.
    }
}

void ChildReaper::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        std::erase_if(m_children, Reaped);
        if (m_children.empty()) {
            break;
        }
        m_wake.wait_for(lock, kPollInterval, [this] { return m_stopping; });
    }
    m_running = false;
}

}  // namespace postlift::platform
