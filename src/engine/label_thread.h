#pragma once
// First stage of a listing run: fetches the server's mailbox names into the engine's label list.

#include "engine/host_data.h"
#include "engine/worker_thread.h"

class TGetLabelThread final : public TWorkerThread {
public:
    [[nodiscard]] EngineStage Stage() const override { return EngineStage::MailboxList; }
    // The server is a copy of the engine's Imap4Host; the names go to the engine's label list.
    explicit TGetLabelThread(TPostliftClass& engine);

    THostData Imap4Host;

protected:
    void Execute() override;
};
