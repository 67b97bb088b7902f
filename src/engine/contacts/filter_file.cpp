#include "engine/contacts/filter_file.h"

#include "engine/core/line_file.h"
#include "platform/atomic_file.h"

namespace postlift::engine {

std::filesystem::path FilterFileNameFor(const std::filesystem::path& iniFileName) {
    return std::filesystem::path(iniFileName).replace_extension(".flt");
}

bool ReadFilterFile(const std::filesystem::path& path, std::vector<std::string>& lines) {
    platform::TextEncoding encoding{};
    return ReadLineFile(path, lines, encoding);
}

bool WriteFilterFile(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    // An escaped filter line never holds a line break; one would split the rule in two.
    for (const auto& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos) return false;
    }
    return platform::ReplaceFileAtomically(path, JoinLinesCrLf(lines));
}

}  // namespace postlift::engine
