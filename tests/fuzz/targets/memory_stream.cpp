/*
 * Plays a fixed byte view as the receiving half of a connection. Reads take bytes off its front; a
 * failed read consumes nothing and leaves its reason for LastError.
 */
#include "fuzz/targets/memory_stream.h"

namespace postlift::fuzz {

bool MemoryStream::ReadLine(std::string& line) {
    const std::size_t end = m_received.find('\n');
    if (m_closed || end == std::string_view::npos) return Fail("the server closed the connection");
    // Drops at most one CR: "a\r\r\n" gives "a\r". The test of end keeps an LF in first place from
    // indexing before the view.
    const std::size_t length = end > 0 && m_received[end - 1] == '\r' ? end - 1 : end;
    line.assign(m_received.substr(0, length));
    m_received.remove_prefix(end + 1);
    return true;
}

bool MemoryStream::ReadExact(std::size_t count, std::string& bytes) {
    if (m_closed || count > m_received.size()) return Fail("the server closed the connection");
    bytes.assign(m_received.substr(0, count));
    m_received.remove_prefix(count);
    return true;
}

bool MemoryStream::Write(std::string_view) { return !m_closed || Fail("not connected"); }

void MemoryStream::Close() {
    m_closed = true;
    m_received = {};
}

bool MemoryStream::Fail(std::string error) {
    m_lastError = std::move(error);
    return false;
}

}  // namespace postlift::fuzz
