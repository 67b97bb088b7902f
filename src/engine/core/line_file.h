#pragma once
// Reading and writing the engine's small one-entry-per-line text files (filter file, skip list).

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text_file.h"

namespace postlift::engine {

// Every line in file order, empty ones included; a missing file has no lines. False when the file
// exists but cannot be read. encoding tells how the file was stored (UTF-8 for a missing one).
[[nodiscard]] bool ReadLineFile(const std::filesystem::path& path, std::vector<std::string>& lines,
                                platform::TextEncoding& encoding);

// The lines, each ended by CR LF as the Windows version writes them.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

}  // namespace postlift::engine
