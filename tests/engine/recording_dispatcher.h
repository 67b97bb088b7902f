#pragma once
// The engine's dispatcher for tests: a queue drained by the test's thread, as the CLI's, that also notes when a
// worker waits in Call, so that a test can act at the very moment a worker depends on the user-interface thread.

#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/core/queue_dispatcher.h"

namespace postlift::test {

class RecordingDispatcher final : public engine::Dispatcher {
public:
    void Post(std::function<void()> work) override { m_queue.Post(std::move(work)); }
    void Call(std::function<void()> work) override;
    void RunUntil(const std::function<bool()>& done) override { m_queue.RunUntil(done); }
    [[nodiscard]] bool OnOwnerThread() const override { return m_queue.OnOwnerThread(); }

    // Owning thread: blocks until some worker waits in Call (without running its work).
    void WaitForWaitingWorker();
    // Owning thread: runs what is queued now, and nothing posted later.
    void Drain();

private:
    engine::QueueDispatcher m_queue;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waitingWorkers = 0;
};

}  // namespace postlift::test
