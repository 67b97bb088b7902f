#include "mail/vmessage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/text_file.h"

namespace postlift::mail {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The file's bytes with a UTF-8 mark dropped and UTF-16 made UTF-8; anything else untouched.
bool ReadVmgBytes(const std::filesystem::path& path, std::string& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (!in.seekg(0).read(bytes.data(), size)) return false;
    if (bytes.starts_with(kUtf8Bom)) {
        bytes.erase(0, kUtf8Bom.size());
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        platform::TextEncoding encoding = platform::TextEncoding::Utf8;
        bytes = platform::DecodeText(bytes, encoding);
    }
    return true;
}

}  // namespace

std::string ConvertVmgToEml(const std::filesystem::path& vmgPath, const std::filesystem::path& tempFolder) {
    std::string bytes;
    if (!vmgPath.has_filename() || !ReadVmgBytes(vmgPath, bytes)) return {};
    const std::vector<std::string> lines = platform::SplitLines(bytes);
    const auto beginLine = std::find(lines.begin(), lines.end(), "BEGIN:VBODY");
    if (beginLine == lines.end()) return {};
    const auto bodyBegin = std::next(beginLine);
    const auto stop = std::make_reverse_iterator(bodyBegin);
    const auto endLine = std::find(lines.rbegin(), stop, "END:VBODY");
    if (endLine == stop) return {};
    const auto bodyEnd = std::prev(endLine.base());  // the END:VBODY line itself
    if (bodyBegin == bodyEnd) return {};
    std::string message;
    for (auto line = bodyBegin; line != bodyEnd; ++line) message += *line + "\r\n";
    const std::filesystem::path target = tempFolder / (vmgPath.filename().string() + ".eml.tmp");
    return platform::ReplaceFileAtomically(target, message) ? target.string() : std::string();
}

}  // namespace postlift::mail
