#pragma once
// Ownership of POSIX file descriptors.

#include <utility>

namespace postlift::platform {

// Sole owner of one file descriptor; closes it on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    [[nodiscard]] int Get() const noexcept { return m_fd; }
    [[nodiscard]] bool Valid() const noexcept { return m_fd >= 0; }

    // Closes now and reports the result: after writing, a failed close() can mean lost data.
    [[nodiscard]] bool Close() noexcept;

private:
    int m_fd = -1;
};

}  // namespace postlift::platform
