#include "engine/core/queue_dispatcher.h"

#include <future>

namespace postlift::engine {

QueueDispatcher::QueueDispatcher() : m_owner(std::this_thread::get_id()) {}

void QueueDispatcher::Post(std::function<void()> work) {
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_queued.notify_one();
}

bool QueueDispatcher::OnOwnerThread() const { return std::this_thread::get_id() == m_owner; }

void QueueDispatcher::Call(std::function<void()> work) {
    if (OnOwnerThread()) {
        work();
        return;
    }
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    Post([&task] { task(); });
    done.get();  // rethrows what the work threw, on the calling thread
}

void QueueDispatcher::RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return !m_queue.empty(); });
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        work();
    }
}

}  // namespace postlift::engine
