#include "app/cli_engine_session.h"

#include <iostream>

#include "app/cli_settings_file.h"

namespace postlift::app {

EngineSession::EngineSession(const std::filesystem::path& iniFile, ProgressConsole& console)
    : m_engine(iniFile, m_dispatcher),
      m_console(console),
      // The engine belongs to the main thread: the watcher only queues the stop for it.
      m_interrupt([this] { m_dispatcher.Post([this] { Stop(); }); }) {
    m_engine.OnInfoEvent = [this](TPostliftClass&, const std::string& text, int32_t hideSec) {
        m_console.Status(text, engine::StatusHide::FromSeconds(hideSec));
    };
    m_engine.OnLogEvent = [this](TPostliftClass&, const std::string& text) {
        m_console.Status(text, engine::StatusHide::HistoryOnly());
    };
    m_engine.OnEndOfCancelThrad = [this](TWorkerThread& sender) { OnStageEnded(sender); };
}

EngineSession::~EngineSession() {
    if (m_engine.EnabledListThread() || m_engine.EnabledUploadThread()) {
        m_engine.Cancel(ThreadSelection::Both);
        RunUntilIdle();
    }
}

bool EngineSession::LoadConfig() {
    if (!CheckSettingsFile(m_engine.IniFileName())) return false;
    if (m_engine.LoadConfig()) return true;
    std::cerr << "postlift-cli: cannot read the settings file " << m_engine.IniFileName().string() << '\n';
    return false;
}

void EngineSession::PostUnlessStopped(std::function<void()> work) {
    m_dispatcher.Post([this, work = std::move(work)] {
        if (!m_stopped) work();
    });
}

void EngineSession::RunUntilIdle() {
    m_dispatcher.RunUntil([this] { return !m_engine.EnabledListThread() && !m_engine.EnabledUploadThread(); });
}

void EngineSession::Stop() {
    m_stopped = true;
    m_engine.Cancel(ThreadSelection::Both);
}

void EngineSession::OnStageEnded(TWorkerThread& sender) {
    m_stageFailed = true;
    if (sender.Stage() == EngineStage::MailboxList) m_labelStageFailed = true;
    if (sender.Stage() == EngineStage::Listing) m_listingStageFailed = true;
    // A stage that did not finish leaves its lists or items short: end the whole run. Queued, since this runs
    // inside the engine's end-of-thread handling.
    m_dispatcher.Post([this] {
        if (!m_stopped) Stop();
    });
}

}  // namespace postlift::app
