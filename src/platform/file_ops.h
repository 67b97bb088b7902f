#pragma once
// File and folder operations of the common library. None throws; failure shows only in the result.
// "Read-only" is the owner's write bit, and resetting attributes to normal means setting it again.

#include <cstdint>
#include <filesystem>

// Whether the path exists and its owner may not write it.
[[nodiscard]] bool IsReadOnlyFile(const std::filesystem::path& path);

// The size of the first file (never a folder) that matches `path`, whose last part may hold the wildcards
// "*" and "?"; -1 when there is none.
[[nodiscard]] std::int64_t FileSizeOf(const std::filesystem::path& path);

// Deletes a file (not a folder).
[[nodiscard]] bool FileDeleteForce(const std::filesystem::path& path);

// Copies `src` to `dest` (with its mode and modification time), failing when `dest` exists unless `overwrite`
// or when `dest` is read-only. When that fails and `force` is set, `dest` is made writable and replaced after
// all. A failed copy leaves `dest` as it was.
[[nodiscard]] bool FileCopy(const std::filesystem::path& src, const std::filesystem::path& dest, bool overwrite,
                            bool force);

// Moves `src` to `dest`, replacing `dest` only when `overwrite`. Across file systems the file is copied,
// synced and only then deleted at the source.
[[nodiscard]] bool FileMove(const std::filesystem::path& src, const std::filesystem::path& dest, bool overwrite);

// Deletes everything in the folder, depth first, stopping at the first failure, then (unless `keepFolder`) the
// folder itself. Links are deleted as links, never followed. False for an empty path.
[[nodiscard]] bool DeleteFolderTree(const std::filesystem::path& path, bool keepFolder);
