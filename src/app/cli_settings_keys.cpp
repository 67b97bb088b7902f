#include "app/cli_settings_keys.h"

#include <array>

#include "common/text_utils.h"

namespace postlift::app {
namespace {

// Every key the engine's LoadConfig reads, less the OAuth token, which is no setting a user types.
constexpr std::array kSettingsKeys = {
    SettingsKey{"Imap4", "Host"},
    SettingsKey{"Imap4", "Port"},
    SettingsKey{"Imap4", "User", true},
    SettingsKey{"Imap4", "Passwd", true, true},
    SettingsKey{"EmlSend", "RcvLabel"},
    SettingsKey{"EmlSend", "SndLabel"},
    SettingsKey{"EmlSend", "RetryCount"},
    SettingsKey{"EmlSend", "Pipeline"},
    SettingsKey{"EmlSend", "Connections"},
    SettingsKey{"ContactList", "Enabled"},
    SettingsKey{"ContactList", "Max"},
    SettingsKey{"EmlFile", "Place"},
    SettingsKey{"EmlFile", "Folder"},
    SettingsKey{"EmlFile", "IncludeSkipFile"},
    SettingsKey{"Ftp", "Host"},
    SettingsKey{"Ftp", "Port"},
    SettingsKey{"Ftp", "User"},
    SettingsKey{"Ftp", "Passwd", true, true},
    SettingsKey{"Ftp", "Passive"},
    SettingsKey{"Ftp", "Directory"},
    SettingsKey{"Backup", "BackupType"},
    SettingsKey{"Backup", "Folder"},
    SettingsKey{"iMode", "Insert"},
    SettingsKey{"iMode", "Address", true},
    SettingsKey{"iMode", "Date"},
};

// The known sections (section empty) or the keys of one section, in table order, joined by ", ".
std::string KnownNames(std::string_view section) {
    std::string names;
    std::string_view last;
    for (const auto& entry : kSettingsKeys) {
        const std::string_view name = section.empty() ? entry.section : entry.key;
        if ((!section.empty() && entry.section != section) || (section.empty() && name == last)) continue;
        if (!names.empty()) names += ", ";
        names += name;
        last = name;
    }
    return names;
}

}  // namespace

bool FindSettingsKey(std::string_view section, std::string_view key, SettingsKey& found, std::string& error) {
    std::string_view knownSection;
    for (const auto& entry : kSettingsKeys) {
        if (!SameTextAscii(entry.section, section)) continue;
        knownSection = entry.section;
        if (SameTextAscii(entry.key, key)) {
            found = entry;
            return true;
        }
    }
    if (knownSection.empty()) {
        error = "unknown section \"" + std::string(section) + "\"; known sections: " + KnownNames({});
    } else {
        error = "unknown key \"" + std::string(key) + "\" in [" + std::string(knownSection) +
                "]; known keys: " + KnownNames(knownSection);
    }
    return false;
}

}  // namespace postlift::app
