#pragma once
// A folder of this process for targets whose code under test reads or writes files: made under the temporary
// folder on first use, removed at exit.

#include <filesystem>
#include <string_view>

namespace postlift::fuzz {

// A path in the folder.
[[nodiscard]] std::filesystem::path ScratchPath(std::string_view name);

// Removes everything in the folder, for targets whose files vary from input to input: what one input left must not
// change how the next one runs.
void EmptyScratchFolder();

// Writes bytes as they are to ScratchPath(name) and returns that path. Plain writes, without the syncing of an
// atomic replacement: the files are thrown away.
std::filesystem::path WriteScratchFile(std::string_view name, std::string_view bytes);

}  // namespace postlift::fuzz
