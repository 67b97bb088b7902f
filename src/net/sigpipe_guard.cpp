/*
 * Holds SIGPIPE back on the calling thread from construction to destruction, and removes one that
 * arrived in between before the old mask returns.
 */
#include "net/sigpipe_guard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace postlift::net {
namespace {

bool SigpipePending() {
    sigset_t pending;
    return ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() noexcept {
    ::sigemptyset(&m_pipeOnly);
    ::sigaddset(&m_pipeOnly, SIGPIPE);
    m_wasPending = SigpipePending();
    ::pthread_sigmask(SIG_BLOCK, &m_pipeOnly, &m_oldMask);
}

SigpipeGuard::~SigpipeGuard() {
    const int savedErrno = errno;
    // Must happen while the signal is still blocked; restoring the mask first would deliver it.
    if (!m_wasPending && SigpipePending()) {
        // A zero timeout keeps the destructor from waiting.
        const timespec noWait{};
        while (::sigtimedwait(&m_pipeOnly, nullptr, &noWait) == -1 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
    errno = savedErrno;
}

}  // namespace postlift::net
