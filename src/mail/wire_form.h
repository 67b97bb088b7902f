#pragma once
// What a message file needs to travel in an APPEND as IMAP wants it, learnt in one read of the file: IMAP lines end
// in CR LF, so each bare LF gets its CR on the wire (the file itself is never changed), and NUL bytes need a binary
// literal.

#include <cstdint>
#include <filesystem>

namespace postlift::mail {

struct WireForm {
    std::int64_t bareLineFeeds = 0;  // LF bytes not preceded by CR: the literal is that much longer than the file
    bool holdsNul = false;
};

// False, with the form empty, when the file cannot be read.
[[nodiscard]] bool ScanWireForm(const std::filesystem::path& file, WireForm& form);
// The same through a file open already, read from its start without moving its offset.
[[nodiscard]] bool ScanWireForm(int fd, WireForm& form);

}  // namespace postlift::mail
