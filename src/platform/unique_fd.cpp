#include "platform/unique_fd.h"

#include <unistd.h>

namespace postlift::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        (void)Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() { (void)Close(); }

bool UniqueFd::Close() noexcept {
    if (m_fd < 0) {
        return true;
    }
    // Linux releases the descriptor even when close() fails, so it is never retried.
    return ::close(std::exchange(m_fd, -1)) == 0;
}

}  // namespace postlift::platform
