#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/fnv_hash.h"
#include "platform/temp_dir.h"

namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

// How often a stoppable wait looks at the stop request.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

[[nodiscard]] bool IsPrivateFolderOfMine(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// flock that retries after signals; LOCK_NB when not waiting. 0 when locked, else the errno.
[[nodiscard]] int FlockExclusive(int fd, bool wait) {
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

// After locking: the name may have been removed (and made anew) by the holder before us, whose lock then no
// longer excludes anybody who opens the name now.
[[nodiscard]] bool StillNamedBy(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

fs::path GetLockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path folder = runtime != nullptr && *runtime != '\0'
                                ? fs::path(runtime) / "postlift"
                                : fs::path(GetTempDirectory()) / ("postlift-" + std::to_string(::geteuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolderOfMine(folder) ? folder : fs::path();
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        m_fd = std::move(other.m_fd);
    }
    return *this;
}

FileLock::~FileLock() { Release(); }

bool FileLock::Acquire(const std::string& name, const StopCheck& stop) {
    return Lock(name, Wait::Yes, stop) == TryResult::Held;
}

FileLock::TryResult FileLock::TryAcquire(const std::string& name) { return Lock(name, Wait::No, {}); }

FileLock::TryResult FileLock::Lock(const std::string& name, Wait wait, const StopCheck& stop) {
    Release();
    const fs::path folder = GetLockDirectory();
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return TryResult::Failed;
    const fs::path path = folder / (name + ".lock");
    for (;;) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.Valid()) return TryResult::Failed;
        // Without a stop request a plain blocking flock; with one, short tries so that the request is seen.
        int error = FlockExclusive(fd.Get(), wait == Wait::Yes && !stop);
        while (error == EWOULDBLOCK && wait == Wait::Yes && stop && !stop()) {
            std::this_thread::sleep_for(kStopPoll);
            error = FlockExclusive(fd.Get(), false);
        }
        if (error != 0) return error == EWOULDBLOCK ? TryResult::Busy : TryResult::Failed;
        if (StillNamedBy(fd.Get(), path)) {
            m_path = path;
            m_fd = std::move(fd);
            return TryResult::Held;
        }
    }
}

void FileLock::Release() noexcept {
    if (!m_fd.Valid()) return;
    // Removed while still held: whoever opened the old file and waits for it sees afterwards that the name is
    // gone and starts again with a new file.
    ::unlink(m_path.c_str());
    (void)m_fd.Close();
    m_path.clear();
}

std::string FileLock::NameFor(const std::string& kind, const std::string& key) { return kind + "-" + Fnv1a64Hex(key); }

void RemoveUnheldLockFiles() {
    const fs::path folder = GetLockDirectory();
    if (folder.empty()) return;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        if (path.extension() != ".lock" || !entry->is_regular_file(error)) continue;
        FileLock probe;
        if (probe.TryAcquire(path.stem().string()) == FileLock::TryResult::Held) probe.Release();
    }
}

FileLock::TryResult FolderLock::TryAcquire(const fs::path& folder) {
    Release();
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) return FileLock::TryResult::Failed;
    if (const int error = FlockExclusive(fd.Get(), false); error != 0) {
        return error == EWOULDBLOCK ? FileLock::TryResult::Busy : FileLock::TryResult::Failed;
    }
    m_fd = std::move(fd);
    return FileLock::TryResult::Held;
}

bool FolderLock::Locks(const fs::path& folder) const { return Held() && StillNamedBy(m_fd.Get(), folder); }

}  // namespace postlift::platform
