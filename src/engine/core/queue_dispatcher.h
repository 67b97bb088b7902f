#pragma once
// A Dispatcher whose "user-interface thread" is whichever thread created it and drains it with RunUntil.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/core/dispatcher.h"

namespace postlift::engine {

class QueueDispatcher final : public Dispatcher {
public:
    QueueDispatcher();

    void Post(std::function<void()> work) override;  // any thread
    void Call(std::function<void()> work) override;  // any thread; inline on the owning thread

    void RunUntil(const std::function<bool()>& done) override;  // owning thread
    [[nodiscard]] bool OnOwnerThread() const override;

private:
    std::thread::id m_owner;
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_queue;
};

}  // namespace postlift::engine
