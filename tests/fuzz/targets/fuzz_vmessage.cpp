// A vMessage file as a phone exported it, converted into message files in a folder of their own: every
// message file lies in that folder and holds whole lines, each ended by CR LF.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/scratch_folder.h"
#include "mail/vmessage.h"

namespace fs = std::filesystem;

namespace postlift::fuzz {
namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Not empty, and no CR or LF outside a CR LF pair.
bool HoldsCrLfLines(std::string_view text) {
    if (!text.ends_with("\r\n")) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.substr(at, 2) == "\r\n") {
            ++at;
        } else if (text[at] == '\r' || text[at] == '\n') {
            return false;
        }
    }
    return true;
}

void CheckMessageFile(const fs::path& folder, const std::string& path) {
    FUZZ_CHECK(fs::path(path).parent_path() == folder);
    FUZZ_CHECK(HoldsCrLfLines(ReadFile(path)));
}

}  // namespace

int FuzzVMessage(const std::uint8_t* data, std::size_t size) {
    EmptyScratchFolder();
    const fs::path folder = ScratchPath("converted");
    fs::create_directory(folder);
    const auto vmg = WriteScratchFile("mail.vmg", AsText(data, size));
    std::vector<std::string> paths;
    if (mail::ConvertVmgToEmls(vmg, folder, paths)) {
        for (const auto& path : paths) CheckMessageFile(folder, path);
    }
    const std::string single = mail::ConvertVmgToEml(vmg, folder);
    if (!single.empty()) CheckMessageFile(folder, single);
    return 0;
}

}  // namespace postlift::fuzz
