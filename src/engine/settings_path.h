#pragma once
// Where the settings file lives by default.

#include <filesystem>

// "postlift.ini" in the executable's folder, shared by the desktop program and the CLI; where that folder is
// not writable, $XDG_CONFIG_HOME/postlift/postlift.ini (~/.config when XDG_CONFIG_HOME is unset).
[[nodiscard]] std::filesystem::path DefaultIniFileName();
