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
// How often it makes its staging folder again after a sweep removed it before it was locked.
constexpr int kMaxStagings = 5;
// A staging folder is "." + name + "-" + six characters of mkdtemp.
constexpr std::size_t kStagingSuffix = 7;

// The name a staging folder stands for ("" for none): `.NAME-XXXXXX` is NAME's.
std::string_view StagedName(std::string_view folder) {
    if (folder.size() <= kStagingSuffix + 1 || folder.front() != '.' || folder[folder.size() - kStagingSuffix] != '-') {
        return {};
    }
    return folder.substr(1, folder.size() - kStagingSuffix - 1);
}

}  // namespace

fs::path CreateLockedFolder(const fs::path& parent, const std::string& name, FolderLock& lock) {
    // Made and locked under a staging name, then renamed into place, so that it never appears unlocked under its
    // name. A process killed in between leaves the staging folder, which the next sweep removes; a sweep may also
    // catch one in the moment before it is locked, and then it is made again.
    for (int staged = 0; staged < kMaxStagings; ++staged) {
        std::string staging = (parent / ("." + name + "-XXXXXX")).string();
        if (::mkdtemp(staging.data()) == nullptr) return {};
        bool swept = false;
        if (lock.TryAcquire(staging) == FileLock::TryResult::Held && lock.Locks(staging)) {
            for (int suffix = 0; suffix < kMaxSuffix; ++suffix) {
                const fs::path path = parent / (suffix == 0 ? name : name + "_" + std::to_string(suffix));
                std::error_code error;
                if (RenameFile(staging, path, false, error)) return path;
                swept = error == std::errc::no_such_file_or_directory;
                if (error != std::errc::file_exists && error != std::errc::directory_not_empty) break;
            }
        } else {
            swept = true;
        }
        lock.Release();
        ::rmdir(staging.c_str());
        if (!swept) break;
    }
    return {};
}

void RemoveAbandonedFolders(const fs::path& parent, const std::function<bool(std::string_view)>& ours) {
    std::error_code error;
    for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        const std::string folder = path.filename().string();
        const std::string_view staged = StagedName(folder);
        struct stat info {};
        if (!(ours(folder) || (!staged.empty() && ours(staged))) || ::lstat(path.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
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
