/*
 * Runs a worker's work on the queue's owning thread while the worker blocks, and counts blocked
 * workers under m_mutex. Call raises the count and signals m_changed, on which
 * WaitForWaitingWorker sleeps; Drain runs the queue up to a marker it posts.
 */
#include "engine/recording_dispatcher.h"

#include <future>
#include <memory>

namespace postlift::test {

void RecordingDispatcher::Call(std::function<void()> work) {
    // Waiting here would deadlock: only this thread runs the queue.
    if (OnOwnerThread()) {
        work();
        return;
    }
    std::packaged_task<void()> task(std::move(work));
    auto done = task.get_future();
    // Queued before it counts as waiting: a Drain after WaitForWaitingWorker then runs it.
    m_queue.Post([&task] { task(); });
    {
        const std::lock_guard lock(m_mutex);
        ++m_waitingWorkers;
    }
    m_changed.notify_all();
    // Lowers the count even when get() rethrows an exception from the work.
    struct Leave {
        RecordingDispatcher& self;
        ~Leave() {
            const std::lock_guard lock(self.m_mutex);
            --self.m_waitingWorkers;
        }
    } leave{*this};
    done.get();
}

void RecordingDispatcher::WaitForWaitingWorker() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waitingWorkers > 0; });
}

void RecordingDispatcher::Drain() {
    auto drained = std::make_shared<bool>(false);
    m_queue.Post([drained] { *drained = true; });
    m_queue.RunUntil([drained] { return *drained; });
}

}  // namespace postlift::test
