#pragma once
// The summary postlift-cli prints after an upload run.

#include <chrono>
#include <string>

#include "engine/upload_tally.h"

namespace postlift::app {

// "uploaded: 3 (12 KB), already on the server: 0, failed after retries: 1, not reached: 0, time: 0:00:04", then
// the files that failed with their reasons, a line each, the files whose NUL bytes the server may have changed,
// and a line saying how to go on, when something is left.
[[nodiscard]] std::string FormatUploadSummary(const engine::UploadTally& tally,
                                              std::chrono::steady_clock::duration elapsed);

}  // namespace postlift::app
