#pragma once
// The upload pass: appends each ready item to its mailbox, retries, records progress and handles finished files.

#include <cstdint>
#include <string>

#include "engine/worker_thread.h"

class TEmlFileItem;

namespace postlift::engine {
class ImapConnection;
}

class TPostliftUploadThread final : public TWorkerThread {
public:
    using TWorkerThread::TWorkerThread;

protected:
    void Execute() override;

private:
    // Steps 6 and 7 over a connected session; false when the connection broke (the pass then ends).
    [[nodiscard]] bool UploadItems(postlift::engine::ImapConnection& connection);
    // One item's attempts; false when the connection broke.
    [[nodiscard]] bool Attempt(postlift::engine::ImapConnection& connection, TEmlFileItem& item);
    void WaitUntilReady(const TEmlFileItem& item);
    void ReportError(const postlift::engine::ImapConnection& connection);
    void RaiseState(TEmlFileItem& item, int32_t stateIndex);
    void Status(const std::string& text, int32_t hideSec = 0);
    [[nodiscard]] bool SaveUploadMark(const TEmlFileItem& item);
    [[nodiscard]] bool SaveSkipFile(const TEmlFileItem& item);
    void FinishedFileAction(const TEmlFileItem& item);

    int64_t FTotalSize = 0;
    int64_t FDoneSize = 0;
};
