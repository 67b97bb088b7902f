#pragma once
// The settings that `config set` and `config get` know, and how each one is stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace postlift::platform {
class IniFile;
}

namespace postlift::app {

// The whole numbers a key takes; a range with max below min takes any text.
struct ValueRange {
    int min = 0;
    int max = -1;
    std::string_view meanings;  // for a choice: what each number means, as the error message lists them
};

// One key of the settings file with its canonical spelling.
struct SettingsKey {
    std::string_view section;
    std::string_view key;
    std::string_view defaultValue;  // what the program takes when the file does not hold the key: of a text key
    int32_t defaultNumber = 0;      // of a number key (one with a range)
    bool enciphered = false;        // stored through EncodeCredential
    bool password = false;          // never printed or taken from the command line; read from standard input
    ValueRange range{};
};

// Every known key, in the order `config show` prints them.
[[nodiscard]] std::span<const SettingsKey> AllSettingsKeys();
// The default as the settings file would hold it.
[[nodiscard]] std::string DefaultValueOf(const SettingsKey& key);

// Looks a section and key up without regard to letter case. False with a message that lists the known
// sections, or the known keys of the section.
[[nodiscard]] bool FindSettingsKey(std::string_view section, std::string_view key, SettingsKey& found,
                                   std::string& error);

// The key's value in the file, deciphered; nullopt when the file does not hold the key.
[[nodiscard]] std::optional<std::string> ReadStoredValue(const platform::IniFile& ini, const SettingsKey& key);

// Before a command reads the settings: false, with the reason on standard error, when the file is missing or holds
// no key of this program (likely the wrong file: a run over it would go on with every default).
[[nodiscard]] bool CheckSettingsFile(const std::filesystem::path& iniFile);

// Empty when the key takes value, else what it takes: "[Imap4] Port takes a whole number from 1 to 65535".
[[nodiscard]] std::string CheckSettingsValue(const SettingsKey& key, std::string_view value);

}  // namespace postlift::app
