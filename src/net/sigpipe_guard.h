#pragma once
// Keeps a write to a closed socket from ending the process with SIGPIPE.

#include <signal.h>

namespace postlift::net {

// Blocks SIGPIPE on the calling thread for its lifetime and discards one raised meanwhile. Needed around
// OpenSSL calls that write: its socket layer uses write(), which cannot be told MSG_NOSIGNAL. errno is kept.
class SigpipeGuard {
public:
    SigpipeGuard() noexcept;
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_pipeOnly{};
    sigset_t m_oldMask{};
    bool m_wasPending = false;  // one that was pending before belongs to someone else and is left alone
};

}  // namespace postlift::net
