/*
 * Keeps one constant table of settings keys and answers questions from it: which keys exist, which
 * entry a typed name means, what a key defaults to, whether a value fits, and what a file stores.
 * FindSettingsKey hands out the SettingsKey that DefaultValueOf, CheckSettingsValue and
 * ReadStoredValue take; a caller that walks AllSettingsKeys already has it. The range of an entry
 * decides whether it is a number or a text key, and its enciphered flag whether stored text is
 * decoded. A new row in the table is thereby known to each of these functions.
 */
#include "app/cli_settings_keys.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <string>

#include "common/text_utils.h"
#include "crypto/stored_value.h"
#include "engine/core/deployment.h"
#include "engine/settings_defaults.h"
#include "platform/ini_file.h"

namespace postlift::app {
namespace {

// What ReadString returns for a key the file does not hold: no value can be this.
constexpr std::string_view kAbsent = "\x01";

// With meanings left empty, CheckSettingsValue names the two bounds in its message; kSwitch brings
// its own wording.
constexpr ValueRange kPort{1, 65535, {}};
constexpr ValueRange kSwitch{0, 1, "0 (off) or 1 (on)"};

// Every key the engine's LoadConfig reads, less the OAuth token, which is no setting a user types.
constexpr std::array kSettingsKeys = {
    SettingsKey{"Imap4", "Host", engine::kGmailImapHost},
    SettingsKey{"Imap4", "Port", {}, engine::kDefaultImapPort, false, false, kPort},
    SettingsKey{"Imap4", "User", engine::kGmailMailDomain, 0, true},
    SettingsKey{"Imap4", "Passwd", {}, 0, true, true},
    SettingsKey{"EmlSend", "RcvLabel", engine::kDefaultLabel},
    SettingsKey{"EmlSend", "SndLabel", engine::kDefaultLabel},
    SettingsKey{"EmlSend", "RetryCount", {}, engine::kDefaultRetryCount, false, false, {1, 99, {}}},
    SettingsKey{"EmlSend", "Pipeline", {}, engine::kDefaultPipeline, false, false, {1, 256, {}}},
    SettingsKey{"EmlSend", "Connections", {}, engine::kDefaultConnections, false, false, {1, 4, {}}},
    SettingsKey{"EmlSend", "KeepRawHeaders", {}, 0, false, false, kSwitch},
    SettingsKey{"ContactList", "Enabled", {}, 0, false, false, kSwitch},
    SettingsKey{"ContactList", "Max", {}, engine::kDefaultContactMax, false, false, {100, 10000, {}}},
    SettingsKey{"EmlFile",
                "Place",
                {},
                0,
                false,
                false,
                {0, 2, "0 (the folder), 1 (the FTP server) or 2 (the folder, else the FTP server)"}},
    SettingsKey{"EmlFile", "Folder", {}},
    SettingsKey{"EmlFile", "IncludeSkipFile", {}, engine::kDefaultIncludeSkipFile ? 1 : 0, false, false, kSwitch},
    SettingsKey{"Ftp", "Host", {}},
    SettingsKey{"Ftp", "Port", {}, engine::kDefaultFtpPort, false, false, kPort},
    SettingsKey{"Ftp", "User", engine::kDefaultFtpUser},
    SettingsKey{"Ftp", "Passwd", {}, 0, true, true},
    SettingsKey{"Ftp", "Passive", {}, 0, false, false, kSwitch},
    SettingsKey{"Ftp", "Directory", engine::kDefaultFtpDirectory},
    SettingsKey{"Backup",
                "BackupType",
                {},
                0,
                false,
                false,
                {0, 3, "0 (leave the files), 1 (copy them), 2 (move them) or 3 (delete them)"}},
    SettingsKey{"Backup", "Folder", {}},
    SettingsKey{"iMode", "Insert", {}, 0, false, false, kSwitch},
    SettingsKey{"iMode", "Address", engine::kCarrierMailDomain, 0, true},
    SettingsKey{"iMode", "Date", engine::kDefaultiModeDate},
};

// The known sections (section empty) or the keys of one section, in table order, joined by ", ".
std::string KnownNames(std::string_view section) {
    std::string names;
    std::string_view last;
    for (const auto& entry : kSettingsKeys) {
        const std::string_view name = section.empty() ? entry.section : entry.key;
        // For sections, only a name equal to the one just added is dropped, so the rows of a
        // section must stay together in the table. The four Imap4 rows followed by EmlSend give
        // "Imap4, EmlSend"; an Imap4 row further down would list that section twice. For keys,
        // rows of other sections are passed over and nothing is merged.
        if ((!section.empty() && entry.section != section) || (section.empty() && name == last)) continue;
        if (!names.empty()) names += ", ";
        names += name;
        last = name;
    }
    return names;
}

}  // namespace

// The span points at the static table, so it stays valid for the whole run.
std::span<const SettingsKey> AllSettingsKeys() { return kSettingsKeys; }

std::optional<std::string> ReadStoredValue(const platform::IniFile& ini, const SettingsKey& key) {
    std::string stored = ini.ReadString(key.section, key.key, kAbsent);
    // The marker is looked for in the raw text, before deciphering, since ReadString hands it back
    // as it is and it is no encoded value.
    if (stored == kAbsent) return std::nullopt;
    return key.enciphered ? DecodeCredential(stored) : stored;
}

std::string DefaultValueOf(const SettingsKey& key) {
    // A max below min marks a text key. [Imap4] Passwd keeps the range 0 to -1 and so uses
    // defaultValue, while [Imap4] Port has 1 to 65535 and gives defaultNumber as digits.
    return key.range.max < key.range.min ? std::string(key.defaultValue) : std::to_string(key.defaultNumber);
}

bool FindSettingsKey(std::string_view section, std::string_view key, SettingsKey& found, std::string& error) {
    // Remembers that the section matched even if no key does, so the failure branch can tell an
    // unknown section from an unknown key. It holds the table's spelling, not the user's, because
    // KnownNames compares sections exactly.
    std::string_view knownSection;
    for (const auto& entry : kSettingsKeys) {
        if (!SameTextAscii(entry.section, section)) continue;
        knownSection = entry.section;
        if (SameTextAscii(entry.key, key)) {
            // The caller gets a copy with the canonical spelling, whatever letter case was typed.
            // On failure found is left as it was, and on success error is.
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

bool CheckSettingsFile(const std::filesystem::path& iniFile) {
    std::error_code error;
    if (!std::filesystem::exists(iniFile, error)) {
        std::cerr << "postlift-cli: there is no settings file " << iniFile.string() << "; `postlift-cli --ini "
                  << iniFile.string() << " config set SECTION KEY VALUE` makes one\n";
        return false;
    }
    // A FIFO would block the reader for ever, and a device or a folder holds no settings.
    if (!std::filesystem::is_regular_file(iniFile, error)) {
        std::cerr << "postlift-cli: the settings file " << iniFile.string()
                  << " is not a regular file (a FIFO, a device or a folder); name a settings file with --ini FILE\n";
        return false;
    }
    // Missing permission gets a message of its own here, rather than being left to the parser.
    if (::access(iniFile.c_str(), R_OK) != 0) {
        std::cerr << "postlift-cli: cannot read the settings file " << iniFile.string() << '\n';
        return false;
    }
    const platform::IniFile ini(iniFile);
    // The stored authorization counts too: `auth` may have made the file.
    const bool holdsOurs = ini.ReadString("Gmail", "Token", kAbsent) != kAbsent ||
                           std::any_of(kSettingsKeys.begin(), kSettingsKeys.end(), [&](const SettingsKey& entry) {
                               // Being there is enough: the value is not deciphered, so an
                               // enciphered key counts whatever it holds.
                               return ini.ReadString(entry.section, entry.key, kAbsent) != kAbsent;
                           });
    if (!holdsOurs) {
        std::cerr << "postlift-cli: " << iniFile.string() << " holds none of this program's settings (sections "
                  << KnownNames({}) << "); is it the right file?\n";
    }
    return holdsOurs;
}

std::string CheckSettingsValue(const SettingsKey& key, std::string_view value) {
    const ValueRange& range = key.range;
    // A text key takes any value, the empty one included.
    if (range.max < range.min) return {};
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole text must be one number within the bounds. from_chars skips no leading space,
    // takes no plus sign and stops at the first character that does not fit, so the test on end
    // refuses "993x". For a port, "993" passes, "70000" is parsed but lies above 65535, and a
    // number too large for int comes back as an error.
    if (!value.empty() && error == std::errc() && end == value.data() + value.size() && number >= range.min &&
        number <= range.max) {
        return {};
    }
    const std::string name = "[" + std::string(key.section) + "] " + std::string(key.key);
    if (!range.meanings.empty()) return name + " takes " + std::string(range.meanings);
    return name + " takes a whole number from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

}  // namespace postlift::app
