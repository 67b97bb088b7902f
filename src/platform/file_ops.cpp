#include "platform/file_ops.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "common/find_first.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

[[nodiscard]] bool AddOwnerWrite(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    return !ec;
}

// Runs `remove` (unlink or rmdir) on an entry of `folder`. POSIX guards an entry by the mode of its folder,
// not by its own, so when the folder is read-only it is made writable and the removal tried again: the
// counterpart of resetting a read-only file's attributes on Windows.
[[nodiscard]] bool RemoveFromFolder(const fs::path& path, const fs::path& folder, int (*remove)(const char*)) {
    if (remove(path.c_str()) == 0) {
        return true;
    }
    return (errno == EACCES || errno == EPERM) && IsReadOnlyFile(folder) && AddOwnerWrite(folder) &&
           remove(path.c_str()) == 0;
}

[[nodiscard]] bool EmptyFolder(const fs::path& folder) {
    // Listed first, then deleted: removing entries while reading the folder may skip some.
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    if (ec) {
        return false;
    }
    for (const fs::path& entry : entries) {
        // symlink_status: a link to a folder is removed as a link; following it would empty a folder elsewhere.
        const bool isFolder = fs::symlink_status(entry, ec).type() == fs::file_type::directory;
        const bool removed = isFolder ? EmptyFolder(entry) && RemoveFromFolder(entry, folder, ::rmdir)
                                      : RemoveFromFolder(entry, folder, ::unlink);
        if (ec || !removed) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsReadOnlyFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

std::int64_t FileSizeOf(const fs::path& path) {
    TFindFirst finder(path.string(), true, false);
    return finder.FileFind() ? finder.SearchRec().size : -1;
}

bool FileDeleteForce(const fs::path& path) {
    // Unlike on Windows, a file's own read-only state does not stop its deletion here, so there is nothing
    // to reset and retry.
    return ::unlink(path.c_str()) == 0;
}

bool FileCopy(const fs::path& src, const fs::path& dest, bool overwrite, bool force) {
    // A read-only target is replaced only by force, as on Windows; the rename that replaces it would not
    // need its write bit.
    if (!IsReadOnlyFile(dest) && postlift::platform::CopyFileAtomically(src, dest, overwrite)) {
        return true;
    }
    return force && AddOwnerWrite(dest) && postlift::platform::CopyFileAtomically(src, dest, true);
}

bool FileMove(const fs::path& src, const fs::path& dest, bool overwrite) {
    // rename replaces an existing target by itself, so the Windows retry after deleting the target has no
    // counterpart here.
    std::error_code error;
    if (postlift::platform::RenameFile(src, dest, overwrite, error)) {
        return true;
    }
    if (error != std::errc::cross_device_link) {
        return false;
    }
    return postlift::platform::CopyFileAtomically(src, dest, overwrite) && ::unlink(src.c_str()) == 0;
}

bool DeleteFolderTree(const fs::path& path, bool keepFolder) {
    if (path.empty()) {
        return false;
    }
    return EmptyFolder(path) && (keepFolder || ::rmdir(path.c_str()) == 0);
}
