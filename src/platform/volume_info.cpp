#include "platform/volume_info.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

namespace postlift::platform {
namespace {

// The kernel writes space, tab, newline and backslash in mount-table paths as "\ooo" (octal).
std::string UnescapeMountPath(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// True when mountPoint is path itself or one of its parent folders.
bool MountPointHolds(std::string_view mountPoint, std::string_view path) {
    if (mountPoint == "/") return true;
    return path.starts_with(mountPoint) && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The type of the mount-table entry with the longest mount point that holds path; empty when the
// table cannot be read. Among equal mount points the later entry wins: it is mounted over the others.
// Line layout (proc(5)): id parent major:minor root mount-point options [optional...] - type source ...
std::string FileSystemFromMountTable(const std::string& path) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string bestType;
    std::size_t bestLength = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, field;
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        while (fields >> field && field != "-") continue;  // optional fields end at "-"
        std::string type;
        if (!(fields >> type)) continue;
        mountPoint = UnescapeMountPath(mountPoint);
        if (MountPointHolds(mountPoint, path) && mountPoint.size() >= bestLength) {
            bestType = std::move(type);
            bestLength = mountPoint.size();
        }
    }
    return bestType;
}

// Names for the statfs magic numbers of common file systems, for when the mount table is unreadable.
std::string FileSystemFromMagic(const std::string& path) {
    struct statfs facts {};
    if (::statfs(path.c_str(), &facts) != 0) return {};
    static constexpr std::array<std::pair<unsigned long, const char*>, 13> kNames{{
        {EXT4_SUPER_MAGIC, "ext4"},
        {BTRFS_SUPER_MAGIC, "btrfs"},
        {XFS_SUPER_MAGIC, "xfs"},
        {F2FS_SUPER_MAGIC, "f2fs"},
        {TMPFS_MAGIC, "tmpfs"},
        {OVERLAYFS_SUPER_MAGIC, "overlay"},
        {SQUASHFS_MAGIC, "squashfs"},
        {FUSE_SUPER_MAGIC, "fuse"},
        {MSDOS_SUPER_MAGIC, "vfat"},
        {EXFAT_SUPER_MAGIC, "exfat"},
        {NFS_SUPER_MAGIC, "nfs"},
        {PROC_SUPER_MAGIC, "proc"},
        {SYSFS_MAGIC, "sysfs"},
    }};
    const auto magic = static_cast<unsigned long>(facts.f_type);
    for (const auto& [value, name] : kNames) {
        if (value == magic) return name;
    }
    std::array<char, 24> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%lx", magic);
    return hex.data();
}

}  // namespace

// Linux stand-ins for the Windows volume facts, all stable for one file system:
//   drive type             -> always kDriveFixed (no removable/remote distinction is made)
//   file system name       -> type column of /proc/self/mountinfo for the longest mount point holding
//                             the path, else a name for the statfs f_type magic
//   max component length   -> statvfs f_namemax
//   volume serial number   -> low 32 bits of statvfs f_fsid (derived from the file system's UUID)
//   total size             -> statvfs f_blocks * f_frsize (total, never free space)
bool QueryVolumeInfo(const std::string& path, VolumeInfo& info) {
    info = VolumeInfo{};
    struct statvfs facts {};
    if (::statvfs(path.c_str(), &facts) != 0) return false;
    info.m_maxComponentLength = static_cast<std::uint32_t>(facts.f_namemax);
    info.m_serialNumber = static_cast<std::uint32_t>(facts.f_fsid & 0xFFFFFFFFUL);
    info.m_totalBytes = static_cast<std::uint64_t>(facts.f_blocks) * static_cast<std::uint64_t>(facts.f_frsize);

    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    const std::string absolute = ec ? path : resolved.string();
    info.m_fileSystemName = FileSystemFromMountTable(absolute);
    if (info.m_fileSystemName.empty()) info.m_fileSystemName = FileSystemFromMagic(absolute);
    return true;
}

}  // namespace postlift::platform
