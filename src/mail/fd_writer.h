#pragma once
// Appends bytes to an open file descriptor, remembering the first failure, for content written in pieces.

#include <cstdint>
#include <string_view>

namespace postlift::mail {

class FdWriter {
public:
    explicit FdWriter(int fd) : m_fd(fd) {}

    // After a failure, further writes do nothing.
    void Write(std::string_view bytes);
    // Appends the bytes [begin, end) of `source` (pread, so its position is left alone); a source that ends
    // before `end` is a failure.
    void CopyRange(int source, std::int64_t begin, std::int64_t end);
    [[nodiscard]] bool Ok() const { return m_ok; }

private:
    int m_fd;
    bool m_ok = true;
};

}  // namespace postlift::mail
