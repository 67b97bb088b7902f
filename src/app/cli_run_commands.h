#pragma once
// The commands that run the engine: labels, list, upload and contacts. Each returns the exit code (cli_exit_codes.h).

#include <filesystem>
#include <string>

#include "app/cli_progress.h"

namespace postlift::app {

// Main thread. chatter: which of the engine's status texts go to standard error.
[[nodiscard]] int RunLabels(const std::filesystem::path& iniFile, Chatter chatter);
// Creates the mailbox name ("/" between levels, joined with the server's delimiter).
[[nodiscard]] int RunCreateLabel(const std::filesystem::path& iniFile, const std::string& name, Chatter chatter);
// json: each file as one JSON object a line instead of TAB-separated text.
[[nodiscard]] int RunList(const std::filesystem::path& iniFile, Chatter chatter, bool json);
// recheck: every file of the source is listed, and those before the mark are looked for on the server before they
// are sent, as the upload does with the names a run left in flight.
// waitSeconds > 0: when a pass ends at the server's limit, wait that long and run another, until one ends otherwise.
[[nodiscard]] int RunUpload(const std::filesystem::path& iniFile, Chatter chatter, bool recheck, int waitSeconds);
// The contacts as the labelling sees them, one address a line: name, address, groups (", "-separated).
[[nodiscard]] int RunContacts(const std::filesystem::path& iniFile, Chatter chatter);

}  // namespace postlift::app
