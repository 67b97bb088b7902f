/*
 * Builds, drives and tears down the engine under test, pumping the dispatcher until the engine's
 * thread slots are empty and copying its events into members the tests read.
 */
#include "engine/engine_fixture.h"

namespace postlift::test {

// The recorded statuses and the cancel count are not cleared, so they run on from one engine to
// the next.
void EngineHarness::ResetEngine() {
    StopEngine();
    m_engine = std::make_unique<TPostliftClass>(IniPath(), m_dispatcher);
    // Retries come at once: what a test checks is that they happen, not the second they wait.
    m_engine->SetRetryPause(std::chrono::milliseconds(1));
    m_engine->OnInfoEvent = [this](TPostliftClass&, const std::string& s, int32_t hideSec) {
        const std::lock_guard lock(m_mutex);
        m_statuses.push_back({s, hideSec});
    };
    m_engine->OnEndOfCancelThrad = [this](TWorkerThread&) { ++m_endOfCancel; };
}

void EngineHarness::StopEngine() {
    // Null on the first call, which comes from the constructor through ResetEngine.
    if (!m_engine) return;
    m_engine->Cancel(ThreadSelection::Both);
    m_dispatcher.RunUntil([this] { return !m_engine->EnabledListThread() && !m_engine->EnabledUploadThread(); });
    m_engine.reset();
}

void EngineHarness::RunUntilIdle() {
    m_dispatcher.RunUntil([this] { return !m_engine->EnabledListThread() && !m_engine->EnabledUploadThread(); });
}

void EngineHarness::RunPreparation() {
    m_dispatcher.RunUntil([this] { return !m_engine->EnabledListThread(); });
}

std::vector<StatusText> EngineHarness::Statuses() {
    // The copy is made under the lock the status handler takes before it appends.
    const std::lock_guard lock(m_mutex);
    return m_statuses;
}

std::vector<std::string> EngineHarness::StatusTexts() {
    std::vector<std::string> texts;
    for (const auto& status : Statuses()) texts.push_back(status.text);
    return texts;
}

}  // namespace postlift::test
