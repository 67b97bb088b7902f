#pragma once
// An action asked for often but needed at most once per interval: the user-interface thread woken for the
// workers' events. Waking it for each of them costs a context switch each (a listing posts three per file); woken
// at most every few milliseconds, it takes what arrived meanwhile in one go.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace postlift::engine {

class ThrottledAction {
public:
    // A request not served yet when the object goes is dropped (its thread is stopped and joined). Where no
    // thread can be started, every request runs the action at once.
    ThrottledAction(std::chrono::steady_clock::duration interval, std::function<void()> action);
    ThrottledAction(const ThrottledAction&) = delete;
    ThrottledAction& operator=(const ThrottledAction&) = delete;

    // Any thread. Runs the action on the caller's thread when it last ran an interval ago or more; otherwise on
    // this object's thread once the interval is over, for every request made until then. The two may overlap: the
    // action must bear running on two threads at once.
    void Request();

private:
    void ServeLateRequests(const std::stop_token& stop);

    const std::chrono::steady_clock::duration m_interval;
    const std::function<void()> m_action;
    std::mutex m_mutex;
    std::condition_variable_any m_requested;
    std::chrono::steady_clock::time_point m_lastRun;
    bool m_late = false;  // a request waits for the interval's end
    std::jthread m_thread;
};

}  // namespace postlift::engine
