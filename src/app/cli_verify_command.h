#pragma once
// `verify`: is every mail file of the source on the server?

#include <filesystem>

#include "app/cli_progress.h"

namespace postlift::app {

// Lists every mail file of the source (the mark and the skip list aside), then looks each message up in its target
// mailbox the way the resume check does: by Message-ID and size, then by its header, byte for byte. Prints the
// files that are not there (json: every file, one object a line). Exit code 0 when all are there, 1 when some are
// not or cannot be read.
[[nodiscard]] int RunVerify(const std::filesystem::path& iniFile, Chatter chatter, bool json);

}  // namespace postlift::app
