#include "engine/core/throttled_action.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace postlift::engine {
namespace {

// The runs an action made, by thread.
class RunLog {
public:
    void Note() {
        {
            const std::lock_guard lock(m_mutex);
            m_threads.push_back(std::this_thread::get_id());
        }
        m_changed.notify_all();
    }
    // The runs once there are count of them; fewer if they do not come within a few seconds.
    std::vector<std::thread::id> WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_threads.size() >= count; });
        return m_threads;
    }
    std::size_t Count() {
        const std::lock_guard lock(m_mutex);
        return m_threads.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread::id> m_threads;
};

// A quiet spell's first request runs at once where it is made; the ones just after it are served together by one
// later run from the action's own thread; a request still waiting when the action goes is never served. The
// interval is long enough that no pause of a loaded machine between two calls reaches it.
TEST(ThrottledAction, RunsAtOnceThenOnceForEachIntervalsRequests) {
    RunLog log;
    {
        ThrottledAction action(std::chrono::seconds(1), [&] { log.Note(); });
        action.Request();
        ASSERT_EQ(log.Count(), 1u);
        for (int i = 0; i < 100; ++i) action.Request();
        EXPECT_EQ(log.Count(), 1u);
        const auto runs = log.WaitFor(2);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0], std::this_thread::get_id());
        EXPECT_NE(runs[1], std::this_thread::get_id());
        action.Request();
    }
    EXPECT_EQ(log.Count(), 2u);
}

// A request made while the late run is under way is not lost: it gets a run of its own after that one.
TEST(ThrottledAction, ARequestDuringALateRunIsServedAfterIt) {
    RunLog log;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    ThrottledAction action(std::chrono::milliseconds(200), [&] {
        log.Note();
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release || log.Count() != 2; });
    });
    action.Request();
    action.Request();
    ASSERT_EQ(log.WaitFor(2).size(), 2u);
    action.Request();
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_EQ(log.WaitFor(3).size(), 3u);
}

}  // namespace
}  // namespace postlift::engine
