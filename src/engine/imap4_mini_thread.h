#pragma once
// The dialogs' connection test and mailbox pick list: one connection, one LIST, outside the engine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/host_data.h"

// Belongs to the user-interface thread of the dispatcher: every method is called there, and the events run there.
class TImap4MiniThread {
public:
    using TDoInfoEvent = std::function<void(TImap4MiniThread& sender, const std::string& s, int32_t hideSec)>;
    using TDoTerminate = std::function<void(TImap4MiniThread& sender)>;

    // iniFile is the settings file that may hold a refresh token for XOAUTH2. The dispatcher must outlive the
    // object; a thread let go by the destructor no longer touches it.
    TImap4MiniThread(THostData imap4Host, std::filesystem::path iniFile, postlift::engine::Dispatcher& dispatcher);
    TImap4MiniThread(const TImap4MiniThread&) = delete;
    TImap4MiniThread& operator=(const TImap4MiniThread&) = delete;
    // Never waits: a thread still running is cancelled and let go. It ends on its own at its next check, and
    // none of its texts or its end reaches the handlers any more.
    ~TImap4MiniThread();

    // False when no thread could be created.
    [[nodiscard]] bool Start();
    // Start, then returns once the thread has ended and its texts and its end have been handled, the dispatcher
    // running meanwhile (RunUntil). False when no thread could be created.
    [[nodiscard]] bool StartAndWait();
    // A request: the thread stops at its next check, before LIST and in any wait for the server.
    void Cancel();
    // Blocks until the thread has ended. -1 when no connection was made; otherwise the number of names received
    // (0 when LIST was refused). Texts and the end are still queued on the dispatcher then.
    int32_t WaitFor();
    // The names received; complete once the thread has ended (after WaitFor, or in OnTerminate).
    [[nodiscard]] const std::vector<std::string>& LabelList() const;
    [[nodiscard]] int32_t Result() const;

    // Posted to the user-interface thread, in order; may be unset. Texts of hide time 0 or 3.
    TDoInfoEvent OnInfoEvent;
    // Posted last, when the thread has ended.
    TDoTerminate OnTerminate;

private:
    struct Shared;
    static void Execute(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
