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
    // A file that shrank after its size was taken gives a short read, which sets failbit, so a
    // truncated message is not passed on.
    if (!in.seekg(0).read(bytes.data(), size)) return false;
    if (bytes.starts_with(kUtf8Bom)) {
        bytes.erase(0, kUtf8Bom.size());
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        platform::TextEncoding encoding = platform::TextEncoding::Utf8;
        bytes = platform::DecodeText(bytes, encoding);
    }
    return true;
}

// The lines between the first "BEGIN:VBODY" and the last "END:VBODY" of lines, as a message with CRLF line ends;
// empty when there is no such body.
std::string BodyOf(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
    const auto beginLine = std::find(first, last, "BEGIN:VBODY");
    if (beginLine == last) return {};
    const auto bodyBegin = std::next(beginLine);
    const auto stop = std::make_reverse_iterator(bodyBegin);
    const auto endLine = std::find(std::make_reverse_iterator(last), stop, "END:VBODY");
    if (endLine == stop) return {};
    const auto bodyEnd = std::prev(endLine.base());  // the END:VBODY line itself
    std::string message;
    for (auto line = bodyBegin; line != bodyEnd; ++line) message += *line + "\r\n";
    return message;
}

// Where each top-level "BEGIN:VMSG" ... "END:VMSG" block begins and ends (past its END line).
std::vector<std::pair<std::size_t, std::size_t>> MessageBlocks(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The end is preset to lines.size(), so a block that is not closed runs to the end of the
        // file. BEGIN, BEGIN, END, END at 0 to 3 take depth through 1, 2, 1, 0 and give one block,
        // (0, 4).
        if (lines[i] == "BEGIN:VMSG" && depth++ == 0) blocks.emplace_back(i, lines.size());
        // A stray END at depth 0 is skipped; a depth above 0 means a block was opened, so back()
        // is valid.
        if (lines[i] == "END:VMSG" && depth > 0 && --depth == 0) blocks.back().second = i + 1;
    }
    return blocks;
}

bool ReadVmgLines(const std::filesystem::path& vmgPath, std::vector<std::string>& lines) {
    std::string bytes;
    if (!vmgPath.has_filename() || !ReadVmgBytes(vmgPath, bytes)) return false;
    lines = platform::SplitLines(bytes);
    return true;
}

// The file's one message written to its temporary copy: true with paths empty when it holds none, false when the
// copy cannot be written.
bool ConvertSingle(const std::filesystem::path& vmgPath, const std::vector<std::string>& lines,
                   const std::filesystem::path& tempFolder, std::vector<std::string>& paths) {
    const std::string message = BodyOf(lines.begin(), lines.end());
    if (message.empty()) return true;
    const auto target = tempFolder / (vmgPath.filename().string() + ".eml.tmp");
    if (!platform::ReplaceFileAtomically(target, message)) return false;
    paths.push_back(target.string());
    return true;
}

}  // namespace

std::string ConvertVmgToEml(const std::filesystem::path& vmgPath, const std::filesystem::path& tempFolder) {
    std::vector<std::string> lines;
    std::vector<std::string> paths;
    if (!ReadVmgLines(vmgPath, lines) || !ConvertSingle(vmgPath, lines, tempFolder, paths) || paths.empty()) return {};
    return paths.front();
}

bool HasVMessageMarkers(const std::filesystem::path& vmgPath) {
    std::vector<std::string> lines;
    return ReadVmgLines(vmgPath, lines) && std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
               return line == "BEGIN:VMSG" || line == "BEGIN:VBODY";
           });
}

bool ConvertVmgToEmls(const std::filesystem::path& vmgPath, const std::filesystem::path& tempFolder,
                      std::vector<std::string>& paths) {
    paths.clear();
    std::vector<std::string> lines;
    if (!ReadVmgLines(vmgPath, lines)) return true;  // nothing to convert: the listing reads the file as it is
    const auto blocks = MessageBlocks(lines);
    if (blocks.size() <= 1) return ConvertSingle(vmgPath, lines, tempFolder, paths);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(blocks[i].first);
        const auto last = lines.begin() + static_cast<std::ptrdiff_t>(blocks[i].second);
        const std::string message = BodyOf(first, last);
        if (message.empty()) continue;
        const auto target = tempFolder / (vmgPath.filename().string() + "." + std::to_string(i + 1) + ".eml.tmp");
        if (!platform::ReplaceFileAtomically(target, message)) {
            paths.clear();
            return false;
        }
        paths.push_back(target.string());
    }
    return true;
}

}  // namespace postlift::mail
