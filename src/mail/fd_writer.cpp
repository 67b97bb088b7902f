/*
 * Writes all the given bytes to a descriptor despite short writes and interrupting signals, with
 * m_ok as the stop flag of both loops.
 */
#include "mail/fd_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace postlift::mail {

void FdWriter::Write(std::string_view bytes) {
    while (m_ok && !bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        m_ok = written > 0;
        if (m_ok) bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void FdWriter::CopyRange(int source, std::int64_t begin, std::int64_t end) {
    char buffer[65536];
    while (m_ok && begin < end) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(end - begin, sizeof buffer));
        const ssize_t count = ::pread(source, buffer, wanted, begin);
        if (count < 0 && errno == EINTR) continue;
        // Zero means the source ended early; -1 also moves begin back, but the cleared m_ok ends
        // the loop before begin is used again.
        m_ok = count > 0;
        begin += count;
        if (m_ok) Write({buffer, static_cast<std::size_t>(count)});
    }
}

}  // namespace postlift::mail
