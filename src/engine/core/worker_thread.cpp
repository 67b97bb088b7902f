#include "engine/core/worker_thread.h"

#include <exception>
#include <string>
#include <utility>

#include "engine/core/run_context.h"
#include "engine/core/thread_start.h"

using postlift::engine::StatusHide;

TWorkerThread::TWorkerThread(postlift::engine::RunContext& run, TEngineSettings settings)
    : m_run(run), FSettings(std::move(settings)) {}

TWorkerThread::~TWorkerThread() {
    Terminate();
    WaitFor();
}

void TWorkerThread::Terminate() {
    {
        // Under the lock, so that a Pause between its check and its wait cannot miss the request.
        const std::lock_guard lock(m_pauseMutex);
        m_terminated.store(true);
    }
    m_pauseEnd.notify_all();
}

bool TWorkerThread::Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(m_pauseMutex);
    return !m_pauseEnd.wait_for(lock, time, [this] { return m_terminated.load(); });
}

bool TWorkerThread::Start() { return postlift::engine::TryStartThread(m_thread, &TWorkerThread::Run, this); }

void TWorkerThread::WaitFor() {
    if (m_thread.joinable()) m_thread.join();
}

void TWorkerThread::Run() {
    // Nothing escapes a worker: a failure becomes a status text and ThreadDone stays false.
    std::string failure;
    try {
        Execute();
    } catch (const std::exception& error) {
        failure = std::string("エラー - ") + error.what();
    } catch (...) {
        failure = "エラー - 予期しないエラーが発生しました";
    }
    if (!failure.empty()) {
        ThreadDone = false;
        try {
            m_run.WriteStatus(failure, StatusHide::UntilNext());
        } catch (...) {
            // A failing status receiver must not take the process down; the end handler still runs.
        }
    }
    m_run.PostThreadEnd(*this);
}
