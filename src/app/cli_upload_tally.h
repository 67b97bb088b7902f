#pragma once
// What an upload run achieved, counted from the engine's items once both slots are empty.

#include <chrono>
#include <cstdint>
#include <string>

class TPostliftClass;

namespace postlift::app {

// The items of the last listing by outcome.
struct UploadTally {
    int64_t listed = 0;
    int64_t uploaded = 0;
    int64_t uploadedBytes = 0;
    int64_t skipped = 0;  // every attempt refused: the engine put them on the skip list
    int64_t failed = 0;   // not uploaded because the run ended before them
};

// Main thread, with both slots empty.
[[nodiscard]] UploadTally TallyUpload(TPostliftClass& engine);
// "uploaded: 3 (12 KB), skipped: 1, failed: 0, time: 0:00:04"
[[nodiscard]] std::string FormatUploadSummary(const UploadTally& tally, std::chrono::steady_clock::duration elapsed);

}  // namespace postlift::app
