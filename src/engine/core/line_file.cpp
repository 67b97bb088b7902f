#include "engine/core/line_file.h"

namespace postlift::engine {

bool ReadLineFile(const std::filesystem::path& path, std::vector<std::string>& lines,
                  platform::TextEncoding& encoding) {
    lines.clear();
    encoding = platform::TextEncoding::Utf8;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return !error;
    std::string text;
    if (!platform::ReadTextFile(path, text, encoding)) return false;
    lines = platform::SplitLines(text);
    return true;
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace postlift::engine
