#pragma once
// Whether a settings file is one a command may read.

#include <filesystem>

namespace postlift::app {

// Before a command reads the settings: false, with the reason on standard error, when the file is missing or holds
// no key of this program (likely the wrong file: a run over it would go on with every default).
[[nodiscard]] bool CheckSettingsFile(const std::filesystem::path& iniFile);

}  // namespace postlift::app
