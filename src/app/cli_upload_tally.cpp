/*
 * Sorts the items of the engine's file list by how their upload ended and formats the counts as
 * one line. Each item raises listed and exactly one of uploaded, skipped or failed.
 */
#include "app/cli_upload_tally.h"

#include <cstdio>

#include "common/format.h"
#include "engine/postlift_class.h"

namespace postlift::app {

UploadTally TallyUpload(TPostliftClass& engine) {
    UploadTally tally;
    for (const auto& item : engine.EmlFileList()) {
        ++tally.listed;
        // Success is asked first, so an uploaded item is not counted as skipped, however many
        // attempts it took.
        if (item->UploadDone()) {
            ++tally.uploaded;
            tally.uploadedBytes += item->Size();
        } else if (item->RetryCount() >= engine.RetryCount()) {
            // The pass gives an item up, onto the skip list, once its failed attempts reach the retry count.
            ++tally.skipped;
        } else {
            // With a retry count of 3, an item not uploaded lands here while its own count is
            // below 3.
            ++tally.failed;
        }
    }
    return tally;
}

std::string FormatUploadSummary(const UploadTally& tally, std::chrono::steady_clock::duration elapsed) {
    // Fractions of a second are dropped: 59.9 seconds print as 0:00:59.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char time[32];
    std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return "uploaded: " + FormatCount(tally.uploaded) + " (" + FormatSize(true, true, false, tally.uploadedBytes) +
           "), skipped: " + FormatCount(tally.skipped) + ", failed: " + FormatCount(tally.failed) + ", time: " + time;
}

}  // namespace postlift::app
