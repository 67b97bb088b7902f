#pragma once
// Last stage of a listing run: lists the mail files that are new since the last upload and prepares each one.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/worker_thread.h"

class TEmlFileItem;

class TPostliftFileListThread final : public TWorkerThread {
public:
    using TWorkerThread::TWorkerThread;

    // Files seen in the source, matching the masks or not.
    [[nodiscard]] int32_t TotalFileCount() const { return FTotalFileCount; }

    // Worker thread. Converts, parses, classifies and labels one item, then marks it ready (Standby).
    // False when the item could not be read; the pass then ends at that item.
    [[nodiscard]] bool ReadFileItem(TEmlFileItem& item);

protected:
    void Execute() override;

private:
    void ListLocalFolder();
    // The mark and skip list of a folder source: the names of the folder that are new, in upload order.
    [[nodiscard]] std::vector<std::string> NewFileNames(const std::string& folder);

    int32_t FTotalFileCount = 0;
};
