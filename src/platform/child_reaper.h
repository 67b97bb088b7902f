#pragma once
// Waiting for child processes that nobody else waits for.

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace postlift::platform {

// Reaps finished children on one owned thread that polls them; the thread runs only while children are
// pending and is joined on destruction. A child still running then is not waited for, so that ending the
// program never hangs on an application the user opened (after exit, init reaps it).
class ChildReaper {
public:
    ChildReaper() = default;
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;
    ~ChildReaper();

    // The reaper of the whole process, destroyed at exit.
    static ChildReaper& Process();

    // Takes over waiting for `pid`, a child of this process. Never throws: when no thread can be started now,
    // the child waits for the next Add.
    void Add(pid_t pid) noexcept;

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<pid_t> m_children;  // guarded by m_mutex, like the two flags
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace postlift::platform
