#include "platform/locked_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/file_ops.h"

namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

// How many taken names CreateLockedFolder passes over before it gives up.
constexpr int kMaxSuffix = 100;

}  // namespace

fs::path CreateLockedFolder(const fs::path& parent, const std::string& name, FolderLock& lock) {
    // Made and locked under a name RemoveAbandonedFolders never looks at, then renamed into place: a sweep in
    // another process cannot find it unlocked.
    std::string staging = (parent / ".staging-XXXXXX").string();
    if (::mkdtemp(staging.data()) == nullptr) return {};
    if (lock.TryAcquire(staging) == FileLock::TryResult::Held) {
        for (int suffix = 0; suffix < kMaxSuffix; ++suffix) {
            const fs::path path = parent / (suffix == 0 ? name : name + "_" + std::to_string(suffix));
            std::error_code error;
            if (RenameFile(staging, path, false, error)) return path;
            if (error != std::errc::file_exists && error != std::errc::directory_not_empty) break;
        }
    }
    lock.Release();
    ::rmdir(staging.c_str());
    return {};
}

void RemoveAbandonedFolders(const fs::path& parent, const std::function<bool(std::string_view)>& ours) {
    std::error_code error;
    for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        struct stat info {};
        if (!ours(path.filename().string()) || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        // The lock must be on the folder the name still names: another process may have removed the one opened
        // and renamed its own new folder into the name meanwhile.
        FolderLock lock;
        if (lock.TryAcquire(path) == FileLock::TryResult::Held && lock.Locks(path)) {
            (void)DeleteFolderTree(path.string(), false);
        }
    }
}

}  // namespace postlift::platform
