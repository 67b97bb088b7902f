#pragma once
// Machine-bound key parts, taken from the file system that holds the executable. Both are the same on
// every call on one machine and change when that file system is reformatted, resized or replaced.

#include <string>
#include <string_view>

#include "platform/volume_info.h"

// Md5Hex of the machine descriptor: 32 lower-case hexadecimal digits. Empty only when MD5 is
// unavailable. Never throws.
[[nodiscard]] std::string GetMachineId(const std::string& exeName);

// The MD5 of the descriptor's UTF-16LE form, each digest byte read as the Latin-1 character of the same
// value (a zero byte included): always 16 characters. Empty only when MD5 is unavailable. Never throws.
[[nodiscard]] std::string GetHardwareKey(const std::string& exeName);

namespace postlift::crypto {

// Drive type, file system name, maximum component length, serial as 8 upper-case hexadecimal digits
// and total bytes, without separators (decimal numbers otherwise).
[[nodiscard]] std::string MachineDescriptor(const platform::VolumeInfo& volume);

// The GetHardwareKey text of a descriptor. Throws std::runtime_error when MD5 fails.
[[nodiscard]] std::string HardwareKeyOf(std::string_view descriptor);

}  // namespace postlift::crypto
