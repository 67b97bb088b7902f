#pragma once
// The commands that run the engine: labels, list, upload and contacts. Each returns the exit code (cli_exit_codes.h).

#include <filesystem>
#include <string>

namespace postlift::app {

// Main thread. verbose: also print the status texts kept for the history.
[[nodiscard]] int RunLabels(const std::filesystem::path& iniFile, bool verbose);
// Creates the mailbox name ("/" between levels, joined with the server's delimiter).
[[nodiscard]] int RunCreateLabel(const std::filesystem::path& iniFile, const std::string& name, bool verbose);
[[nodiscard]] int RunList(const std::filesystem::path& iniFile, bool verbose);
[[nodiscard]] int RunUpload(const std::filesystem::path& iniFile, bool verbose);
// The contacts as the labelling sees them, one address a line: name, address, groups (", "-separated).
[[nodiscard]] int RunContacts(const std::filesystem::path& iniFile, bool verbose);

}  // namespace postlift::app
