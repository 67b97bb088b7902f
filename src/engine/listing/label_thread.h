#pragma once
// First stage of a listing run: fetches the server's mailbox names and what it announced, for the engine.

#include "engine/core/server_mailboxes.h"
#include "engine/core/worker_thread.h"

class TGetLabelThread final : public TWorkerThread {
public:
    [[nodiscard]] EngineStage Stage() const override { return EngineStage::MailboxList; }
    // The server is the settings' Imap4Host; what the stage found is handed over when it ends.
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;

private:
    void ReadMailboxes(postlift::engine::ServerMailboxes& found);
};
