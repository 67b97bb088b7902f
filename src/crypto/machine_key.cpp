#include "crypto/machine_key.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "common/utf.h"
#include "crypto/digest.h"
#include "crypto/md5_hex.h"
#include "crypto/utf16le.h"

namespace postlift::crypto {
namespace {

// Built afresh on each call. The folder stands in for an executable replaced while running (the link
// then names a deleted file); when neither can be queried the fixed defaults of VolumeInfo do, so the
// id stays the same from call to call rather than turning random.
std::string DescriptorOf(const std::string& exeName) {
    platform::VolumeInfo volume;
    if (!platform::QueryVolumeInfo(exeName, volume) &&
        !platform::QueryVolumeInfo(std::filesystem::path(exeName).parent_path().string(), volume)) {
        volume = platform::VolumeInfo{};
    }
    return MachineDescriptor(volume);
}

}  // namespace

std::string MachineDescriptor(const platform::VolumeInfo& volume) {
    char serial[9] = {};
    std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(volume.m_serialNumber));
    return std::to_string(volume.m_driveType) + volume.m_fileSystemName + std::to_string(volume.m_maxComponentLength) +
           serial + std::to_string(volume.m_totalBytes);
}

std::string HardwareKeyOf(std::string_view descriptor) {
    std::u16string latin1;
    for (const unsigned char byte : Md5Of(ToUtf16LeBytes(descriptor))) latin1 += static_cast<char16_t>(byte);
    return common::Utf16ToUtf8(latin1);
}

}  // namespace postlift::crypto

std::string GetMachineId(const std::string& exeName) {
    try {
        return Md5Hex(postlift::crypto::DescriptorOf(exeName));
    } catch (const std::exception&) {
        return {};
    }
}

std::string GetHardwareKey(const std::string& exeName) {
    try {
        return postlift::crypto::HardwareKeyOf(postlift::crypto::DescriptorOf(exeName));
    } catch (const std::exception&) {
        return {};
    }
}
