#include "mail/wire_form.h"

#include <array>
#include <fstream>

namespace postlift::mail {

bool ScanWireForm(const std::filesystem::path& file, WireForm& form) {
    form = {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::array<char, 65536> chunk;
    char previous = '\0';
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (c == '\n' && previous != '\r') ++form.bareLineFeeds;
            if (c == '\0') form.holdsNul = true;
            previous = c;
        }
    }
    if (in.bad()) {
        form = {};
        return false;
    }
    return true;
}

}  // namespace postlift::mail
