#pragma once
// One engine run for the CLI: the engine over the settings file, a queue drained by the main thread, status texts
// on the console, and Ctrl+C turned into the engine's Cancel.

#include <filesystem>
#include <functional>

#include "app/cli_progress.h"
#include "engine/core/queue_dispatcher.h"
#include "engine/postlift_class.h"
#include "platform/interrupt_watcher.h"

namespace postlift::app {

// Owns the engine and drives it on the main thread, which is its user-interface thread. Main thread only, except
// where a method says otherwise.
class EngineSession {
public:
    EngineSession(const std::filesystem::path& iniFile, ProgressConsole& console);
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    // Cancels what still runs and waits for it: the engine may only go once both slots are empty.
    ~EngineSession();

    // The engine's LoadConfig, with a message on failure.
    [[nodiscard]] bool LoadConfig();
    [[nodiscard]] TPostliftClass& Engine() { return m_engine; }
    [[nodiscard]] const TPostliftClass& Engine() const { return m_engine; }

    // Any thread: runs work on the main thread later, unless the run has been stopped by then (Ctrl+C, or a stage
    // that did not finish).
    void PostUnlessStopped(std::function<void()> work);
    // Runs posted work until both slots are empty.
    void RunUntilIdle();

    // After RunUntilIdle: whether Ctrl+C or SIGTERM arrived.
    [[nodiscard]] bool Interrupted() const { return m_interrupt.Interrupted(); }
    // After RunUntilIdle: whether some stage ended without finishing (OnEndOfCancelThrad).
    [[nodiscard]] bool StageFailed() const { return m_stageFailed; }
    // After RunUntilIdle: whether the mailbox-list stage was one of them.
    [[nodiscard]] bool LabelStageFailed() const { return m_labelStageFailed; }
    // After RunUntilIdle: whether the listing of the mail files was one of them.
    [[nodiscard]] bool ListingStageFailed() const { return m_listingStageFailed; }

private:
    void Stop();
    void OnStageEnded(TWorkerThread& sender);

    engine::QueueDispatcher m_dispatcher;
    TPostliftClass m_engine;
    ProgressConsole& m_console;
    bool m_stopped = false;
    bool m_stageFailed = false;
    bool m_labelStageFailed = false;
    bool m_listingStageFailed = false;
    // Last member: its thread posts to the dispatcher and calls back into this object, so it goes first.
    platform::InterruptWatcher m_interrupt;
};

}  // namespace postlift::app
