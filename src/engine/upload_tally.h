#pragma once
// What an upload run achieved, counted from the engine's items once both slots are empty.

#include <cstdint>
#include <string>
#include <vector>

class TPostliftClass;

namespace postlift::engine {

// A file the run gave up on, and why: the server's words, or why it could not be read.
struct FailedFile {
    std::string name;
    std::string reason;
};

// The items of the last listing by outcome.
struct UploadTally {
    int64_t listed = 0;
    int64_t uploaded = 0;  // sent by this run
    int64_t uploadedBytes = 0;
    int64_t alreadyThere = 0;             // found on the server by the check after an earlier run died
    std::vector<FailedFile> skipped;      // every attempt refused: the engine put them on the skip list
    int64_t notReached = 0;               // the run ended before them
    std::vector<std::string> nulChanged;  // uploaded with NUL bytes to a server that may store other bytes
    int64_t withoutDate = 0;              // uploaded without any date of their own: the server's time is theirs
    bool skipListRetried = false;         // [EmlFile] IncludeSkipFile: the next run tries the skip list again
};

// Main thread, with both slots empty.
[[nodiscard]] UploadTally TallyUpload(TPostliftClass& engine);

}  // namespace postlift::engine
