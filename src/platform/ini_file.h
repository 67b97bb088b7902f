#pragma once
// Profile (INI) files read and written one value at a time, with the semantics of the Windows
// private-profile routines that the settings and progress files were designed around.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace postlift::platform {

// One INI file, read anew by every call (no cache) so that values written by others in between survive.
// Writes are read-modify-write cycles under FileUpdateLock, stored by atomic replacement. Any thread.
class IniFile {
public:
    explicit IniFile(std::filesystem::path path);

    // At most kMaxValueLength code points, as through the Windows routines' 2048-character buffer. A missing
    // file, section or key gives the default.
    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const;
    // Decimal, or hexadecimal after "$" or "0x"; a value that is no integer gives the default.
    [[nodiscard]] std::int32_t ReadInteger(std::string_view section, std::string_view key,
                                           std::int32_t defaultValue) const;
    // Read as an integer; any non-zero value is true.
    [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // False when the names or the value are refused (see IsStorableIniEntry) or the file cannot be read,
    // locked or replaced; then the file is unchanged. A missing file is created.
    [[nodiscard]] bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    [[nodiscard]] bool WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    [[nodiscard]] bool WriteBool(std::string_view section, std::string_view key, bool value);
    // One value of WriteStrings.
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    // Several values in one locked read-modify-write and one atomic replacement: a crash leaves all of them old
    // or all new. False, with the file unchanged, when any entry is refused or the file cannot be replaced.
    [[nodiscard]] bool WriteStrings(const std::vector<Entry>& entries);
    // True also when there was no such key (then nothing is written).
    [[nodiscard]] bool DeleteKey(std::string_view section, std::string_view key);

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return m_path; }

    static constexpr std::size_t kMaxValueLength = 2047;

private:
    std::filesystem::path m_path;
};

}  // namespace postlift::platform
