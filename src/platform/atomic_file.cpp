#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

// Deletes a temporary file unless it has been renamed into place.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : m_path(std::move(path)) {}
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    ~TempFileGuard() {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }
    void Release() noexcept { m_path.clear(); }

private:
    std::string m_path;
};

std::error_code LastError() { return {errno, std::system_category()}; }

thread_local std::error_code t_lastWriteError;

// Keeps errno as the reason of the write that just failed; false.
bool WriteFailed() {
    t_lastWriteError = LastError();
    return false;
}

[[nodiscard]] bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

[[nodiscard]] bool CopyAll(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count == 0) {
            return true;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!WriteAll(to, {buffer, static_cast<std::size_t>(count)})) {
            return false;
        }
    }
}

// The temporary file of an atomic write: the target's name, this suffix and mkostemp's unique characters.
constexpr char kTempSuffix[] = ".tmp";
constexpr std::size_t kUniqueLength = 6;

// New state files are private to their owner: the settings file holds credentials enciphered with a key bound to
// the machine, not to the user, so any other local user who could read it could decipher them.
constexpr mode_t kNewFileMode = 0600;

[[nodiscard]] bool SyncFolder(const fs::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

// Fills a temporary file beside `target` with `fill`, gives it `mode`, syncs it, renames it to `target` and
// syncs the folder. The temporary file never outlives a failure.
[[nodiscard]] bool CommitThroughTempFile(const fs::path& target, mode_t mode, bool replace,
                                         const std::function<bool(int fd)>& fill) {
    std::string tempPath = target.string() + kTempSuffix + std::string(kUniqueLength, 'X');
    UniqueFd fd(::mkostemp(tempPath.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return WriteFailed();
    }
    TempFileGuard guard(tempPath);
    std::error_code error;
    if (::fchmod(fd.Get(), mode) != 0 || !fill(fd.Get()) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
        return WriteFailed();
    }
    if (!RenameFile(tempPath, target, replace, error)) {
        t_lastWriteError = error;
        return false;
    }
    guard.Release();
    // Without this the rename itself may be lost in a crash, leaving the old content after a reported success.
    const fs::path folder = target.parent_path();
    if (!SyncFolder(folder.empty() ? fs::path(".") : folder)) return WriteFailed();
    t_lastWriteError.clear();
    return true;
}

}  // namespace

bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes) {
    return ReplaceFileAtomicallyWith(path, [bytes](int fd) { return WriteAll(fd, bytes); });
}

std::error_code LastAtomicWriteError() { return t_lastWriteError; }

bool ReplaceFileAtomicallyWith(const fs::path& path, const std::function<bool(int fd)>& fill) {
    t_lastWriteError.clear();
    if (path.empty()) {
        return false;
    }
    fs::path target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::error_code ec;
        target = fs::weakly_canonical(path, ec);
        if (ec) {
            t_lastWriteError = ec;
            return false;
        }
    }
    const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : kNewFileMode;
    return CommitThroughTempFile(target, mode, true, fill);
}

bool CopyFileAtomically(const fs::path& src, const fs::path& dest, bool replace) {
    t_lastWriteError.clear();
    const UniqueFd source(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!source.Valid() || ::fstat(source.Get(), &info) != 0 || !S_ISREG(info.st_mode) || dest.empty()) {
        return false;
    }
    return CommitThroughTempFile(dest, info.st_mode & 07777, replace, [&](int fd) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        return CopyAll(source.Get(), fd) && ::futimens(fd, times) == 0;
    });
}

bool RenameFile(const fs::path& from, const fs::path& to, bool replace, std::error_code& error) {
    const int result = replace ? ::rename(from.c_str(), to.c_str())
                               : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (result == 0) {
        error.clear();
        return true;
    }
    if (replace || errno != EINVAL) {
        error = LastError();
        return false;
    }
    // A file system without RENAME_NOREPLACE: link() refuses an existing name just as atomically.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = LastError();
        return false;
    }
    ::unlink(from.c_str());
    error.clear();
    return true;
}

FileUpdateLock::FileUpdateLock(const fs::path& target, const FileLock::StopCheck& stop) {
    // A read-modify-write begins here: a reason left by an earlier write must not be taken for this one's.
    t_lastWriteError.clear();
    // One file reached by different names (relative, through links) must map to one lock.
    std::error_code ec;
    fs::path key = fs::absolute(target, ec);
    if (ec) {
        return;
    }
    const fs::path resolved = fs::weakly_canonical(key, ec);
    if (!ec) {
        key = resolved;
    }
    (void)m_lock.Acquire(FileLock::NameFor("update", key.string()), stop);
}

bool RemoveStaleTempFiles(const fs::path& target, const FileLock::StopCheck& stop) {
    const FileUpdateLock lock(target, stop);
    if (!lock.Locked()) {
        return false;
    }
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        if (TempFileTarget(entry->path().filename().string()) == target.filename().string() &&
            entry->is_regular_file(ec)) {
            ::unlink(entry->path().c_str());
        }
    }
    return true;
}

std::string TempFileTarget(std::string_view tempName) {
    const std::size_t suffixLength = std::string_view(kTempSuffix).size() + kUniqueLength;
    if (tempName.size() <= suffixLength ||
        tempName.substr(tempName.size() - suffixLength, std::string_view(kTempSuffix).size()) != kTempSuffix) {
        return {};
    }
    return std::string(tempName.substr(0, tempName.size() - suffixLength));
}

}  // namespace postlift::platform
