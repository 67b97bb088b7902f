#pragma once
// Files that carry state are replaced whole, so that a crash leaves the old or the new content, never a torn
// one; a lock serialises the read-modify-write cycles of all writers of one file.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace postlift::platform {

// Writes `bytes` to a temporary file beside `path` ("<name>.tmp" and a unique suffix), syncs it, renames it
// over `path` and syncs the folder. An existing file keeps its mode; a symbolic link is written through, not
// replaced. On false the temporary file is gone; whether `path` was replaced is only undecided when the
// final folder sync failed.
[[nodiscard]] bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Why the last atomic write of the calling thread failed (a full disk, no right to write the folder); empty after
// a success, and from the start of each FileUpdateLock, so that a read-modify-write that failed before writing
// (its lock, its reading) shows none.
[[nodiscard]] std::error_code LastAtomicWriteError();

// The same for content too large to build in memory: fill writes it to the temporary file's descriptor and
// returns false on failure.
[[nodiscard]] bool ReplaceFileAtomicallyWith(const std::filesystem::path& path,
                                             const std::function<bool(int fd)>& fill);

// Copies a regular file the same way: into a temporary file beside `dest`, synced, then renamed into place,
// so that a failure leaves neither a partial `dest` nor a damaged old one. The copy keeps the source's mode
// and modification time. Without `replace`, an existing `dest` makes it fail (checked atomically).
[[nodiscard]] bool CopyFileAtomically(const std::filesystem::path& src, const std::filesystem::path& dest,
                                      bool replace);

// rename(2), or with `replace` false one that fails when `to` exists instead of replacing it. `error` tells
// why on false (std::errc::cross_device_link when the two lie on different file systems).
[[nodiscard]] bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace,
                              std::error_code& error);

// Exclusive lock for one read-modify-write of a file, held from construction to destruction. Any thread may take
// it. The lock file lives in the private lock folder, not beside the target, which may be the user's mail folder.
class FileUpdateLock {
public:
    // Waits until the lock is held, or until stop (when set) returns true. When the lock cannot be taken,
    // Locked() is false.
    explicit FileUpdateLock(const std::filesystem::path& target, const FileLock::StopCheck& stop = {});

    [[nodiscard]] bool Locked() const noexcept { return m_lock.Held(); }

private:
    FileLock m_lock;
};

// For the name of a temporary file of an atomic write ("<target>.tmp" and six characters), the target's name;
// empty for any other name.
[[nodiscard]] std::string TempFileTarget(std::string_view tempName);

// Removes the temporary files that ReplaceFileAtomically and CopyFileAtomically left beside `target` when the
// process died between creating and renaming them. Safe while others write `target`: it holds target's
// FileUpdateLock, under which every writer works. False when the lock could not be taken.
[[nodiscard]] bool RemoveStaleTempFiles(const std::filesystem::path& target, const FileLock::StopCheck& stop = {});

}  // namespace postlift::platform
