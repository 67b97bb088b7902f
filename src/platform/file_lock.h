#pragma once
// Named inter-process locks in the user's private lock folder. Lock files are removed when released, so they do
// not pile up; a holder checks after locking that its file is still the one the name points to.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/unique_fd.h"

namespace postlift::platform {

// The folder for lock files: "postlift" in $XDG_RUNTIME_DIR, else "postlift-<uid>" in the temporary folder.
// Created with mode 0700 when missing. Empty when it cannot be created, or when what is there is not a folder of
// this user's, or is open to others: a folder another local user could write to would let them hold or
// pre-create our locks.
[[nodiscard]] std::filesystem::path GetLockDirectory();

// An exclusive flock on <lock folder>/<name>.lock, held from a successful Acquire or TryAcquire to destruction.
// Threads of one process exclude each other too, since each lock opens the file anew.
class FileLock {
public:
    using StopCheck = std::function<bool()>;

    FileLock() = default;
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Waits until the lock is held, or until stop (when set) returns true. False when stopped or when the lock
    // folder or file cannot be used.
    [[nodiscard]] bool Acquire(const std::string& name, const StopCheck& stop = {});
    enum class TryResult { Held, Busy, Failed };
    // Takes the lock only when nobody holds it: Busy when somebody does, Failed when the lock cannot be used.
    [[nodiscard]] TryResult TryAcquire(const std::string& name);
    [[nodiscard]] bool Held() const noexcept { return m_fd.Valid(); }
    // Removes the lock file and releases the lock; nothing when not held.
    void Release() noexcept;

    // A lock name for a free-form key (a path, a URL): fixed length, no "/".
    [[nodiscard]] static std::string NameFor(const std::string& kind, const std::string& key);

private:
    enum class Wait { No, Yes };
    [[nodiscard]] TryResult Lock(const std::string& name, Wait wait, const StopCheck& stop);

    std::filesystem::path m_path;
    UniqueFd m_fd;
};

// Removes the lock files that nobody holds: those of a process killed while it held a lock (a lock is released,
// and its file removed, only by its holder). Each is taken without waiting and released as a holder would, so
// the removal is safe beside every other user of the locks.
void RemoveUnheldLockFiles();

// An exclusive flock on a folder itself. It excludes every process that locks the same folder, whatever its
// environment (its lock folder may differ), and leaves no file behind. Held from a successful TryAcquire to
// destruction.
class FolderLock {
public:
    [[nodiscard]] FileLock::TryResult TryAcquire(const std::filesystem::path& folder);
    [[nodiscard]] bool Held() const noexcept { return m_fd.Valid(); }
    // Whether the lock is held on the folder that `folder` names now (not one removed since it was locked).
    [[nodiscard]] bool Locks(const std::filesystem::path& folder) const;
    void Release() noexcept { (void)m_fd.Close(); }

private:
    UniqueFd m_fd;
};

}  // namespace postlift::platform
