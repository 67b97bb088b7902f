#pragma once
// The filter file: one filter line per text line, in the order the rules are tried.

#include <filesystem>
#include <string>
#include <vector>

namespace postlift::engine {

// The settings file's path with its extension replaced by ".flt".
std::filesystem::path FilterFileNameFor(const std::filesystem::path& iniFileName);

// Every line, empty ones included, in file order. A missing file holds no filters; false when it
// exists but cannot be read. A byte-order mark selects UTF-8 or UTF-16; otherwise UTF-8, or CP932
// for a file written by the Windows version.
[[nodiscard]] bool ReadFilterFile(const std::filesystem::path& path, std::vector<std::string>& lines);

// Replaces the whole file atomically: UTF-8 without byte-order mark, each line ended by CR LF.
[[nodiscard]] bool WriteFilterFile(const std::filesystem::path& path, const std::vector<std::string>& lines);

}  // namespace postlift::engine
