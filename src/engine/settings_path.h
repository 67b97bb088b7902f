#pragma once
// Where the settings file lives by default.

#include <filesystem>

// "postlift.ini", shared by the desktop program and the CLI: for an installed program
// $XDG_CONFIG_HOME/postlift/postlift.ini (~/.config when XDG_CONFIG_HOME is unset); for a build tree or a portable
// copy beside the executable (see platform::ProgramFilePath).
[[nodiscard]] std::filesystem::path DefaultIniFileName();
