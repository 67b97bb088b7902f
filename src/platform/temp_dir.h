#pragma once
// Folders that the system provides: the temporary folder, the executable's path.

#include <filesystem>
#include <string>

// The user's temporary folder: $TMPDIR when set and not empty, else "/tmp"; always with a trailing "/".
[[nodiscard]] std::string GetTempDirectory();

namespace postlift::platform {

// The running executable's full path; empty when /proc is not available.
[[nodiscard]] std::filesystem::path GetExecutablePath();

}  // namespace postlift::platform
