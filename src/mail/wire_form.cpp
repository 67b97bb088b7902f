#include "mail/wire_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/unique_fd.h"

namespace postlift::mail {

bool ScanWireForm(const std::filesystem::path& file, WireForm& form) {
    const platform::UniqueFd source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.Valid()) {
        form = {};
        return false;
    }
    return ScanWireForm(source.Get(), form);
}

bool ScanWireForm(int fd, WireForm& form) {
    form = {};
    std::array<char, 65536> chunk;
    char previous = '\0';
    off_t offset = 0;
    for (;;) {
        const ssize_t count = ::pread(fd, chunk.data(), chunk.size(), offset);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            form = {};
            return false;
        }
        if (count == 0) return true;
        for (ssize_t i = 0; i < count; ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (c == '\n' && previous != '\r') ++form.bareLineFeeds;
            if (c == '\0') form.holdsNul = true;
            previous = c;
        }
        offset += count;
    }
}

}  // namespace postlift::mail
