#pragma once
// The program's version as shown in the title bar and by --version.

#include <string>

// The four-part project version, "major.minor.patch.tweak", compiled in by CMake.
[[nodiscard]] std::string GetFileVersionText();
