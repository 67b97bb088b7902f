#pragma once
// The stateIndex values OnFileUploadState carries, as one type for the engine and its front ends.

#include <cstdint>

namespace postlift::engine {

enum class UploadState : std::int32_t {
    AttemptBegins = 3,    // an attempt of the item starts; doneSize counts its bytes from here
    Uploaded = 4,         // the server stored it (or holds it already)
    AttemptFailed = -1,   // the attempt failed, or the item is given up without one
    MailboxMissing = -2,  // its mailbox is not on the server: the pass ends here
};

// The number the event carries for the state.
[[nodiscard]] constexpr std::int32_t StateIndex(UploadState state) { return static_cast<std::int32_t>(state); }

}  // namespace postlift::engine
