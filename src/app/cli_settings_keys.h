#pragma once
// The settings that `config set` and `config get` know, and how each one is stored.

#include <string>
#include <string_view>

namespace postlift::app {

// One key of the settings file with its canonical spelling.
struct SettingsKey {
    std::string_view section;
    std::string_view key;
    bool enciphered = false;  // stored through EncodeCredential
    bool password = false;    // never printed; may be read from standard input
};

// Looks a section and key up without regard to letter case. False with a message that lists the known
// sections, or the known keys of the section.
[[nodiscard]] bool FindSettingsKey(std::string_view section, std::string_view key, SettingsKey& found,
                                   std::string& error);

}  // namespace postlift::app
