#pragma once
// The facts of the file system that holds a path, in the shape of a Windows volume query.

#include <cstdint>
#include <string>

namespace postlift::platform {

// Drive-type code of a fixed disk (the value of Windows' DRIVE_FIXED).
inline constexpr std::uint32_t kDriveFixed = 3;

// Five facts that stay the same for one file system across runs; the defaults are the fixed
// values used where a query fails.
struct VolumeInfo {
    std::uint32_t m_driveType = kDriveFixed;
    std::string m_fileSystemName;  // "ext4", "btrfs", ...; empty when unknown
    std::uint32_t m_maxComponentLength = 0;
    std::uint32_t m_serialNumber = 0;
    std::uint64_t m_totalBytes = 0;
};

// Fills info for the file system that holds path (any thread). False when the file system cannot be
// queried at all; info then keeps its defaults. Free space is deliberately absent: it changes.
[[nodiscard]] bool QueryVolumeInfo(const std::string& path, VolumeInfo& info);

}  // namespace postlift::platform
