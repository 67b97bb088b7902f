#pragma once
// Base of the engine's worker threads: created suspended, started once, stopped by request, joined by the engine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/core/engine_settings.h"

namespace postlift::engine {
class RunContext;
}

// What a worker thread does: the three stages of a listing run, in their order, and the upload.
enum class EngineStage { MailboxList, Contacts, Listing, Upload };

// Which of the engine's two slots a Cancel stops: the numbers are the selectThread codes.
enum class ThreadSelection : int32_t { Both = 0, Preparation = 1, Upload = 2 };

class TWorkerThread {
public:
    // User-interface thread. The settings are the run's own copy, which is all it reads of them.
    TWorkerThread(postlift::engine::RunContext& run, TEngineSettings settings);
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;
    // Joins; the engine only destroys a thread that has ended (or been asked to).
    virtual ~TWorkerThread();

    // User-interface thread. Runs Execute on a new thread; when it returns, the run's PostThreadEnd is called
    // with this thread as sender. False when no thread could be created.
    [[nodiscard]] bool Start();
    // Any thread. A request: the worker stops at its next check, and a Pause under way ends at once.
    void Terminate();
    // User-interface thread, from DoThreadTerminate: waits until the thread has finished.
    void WaitFor();

    // Which stage this thread is, for the engine's plan and for the owner of an end event.
    [[nodiscard]] virtual EngineStage Stage() const = 0;

    // The settings this run was started with.
    [[nodiscard]] const TEngineSettings& Settings() const { return FSettings; }

    // True only when the work ran to its normal end without a stop request. Written by the worker; read by the
    // user-interface thread after WaitFor.
    bool ThreadDone = false;

protected:
    // Worker thread.
    virtual void Execute() = 0;
    [[nodiscard]] bool Terminated() const { return m_terminated.load(); }
    // Worker thread. Waits for the time given unless a stop is requested first; false then.
    bool Pause(std::chrono::milliseconds time);

    postlift::engine::RunContext& m_run;
    const TEngineSettings FSettings;

private:
    void Run();

    std::atomic<bool> m_terminated{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseEnd;
    std::thread m_thread;
};
