#pragma once
// Every key of the settings file in one table: its section and name, its default, the values it takes, how it is
// stored, and the setting it fills. The engine loads and saves through it, the settings dialog takes its ranges
// and defaults from it, and `postlift-cli config` checks and shows the keys with it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "engine/core/engine_settings.h"
#include "platform/ini_file.h"

namespace postlift::engine {

enum class SettingKind {
    Text,
    Credential,  // enciphered in the file
    Password,    // enciphered, never printed, never taken from a command line
    Number,
    Choice,  // a number that picks one of the meanings listed
    Switch,  // 0 or 1
    Date,    // year/month/day
};

enum class SettingScope {
    Saved,   // written by every save of the settings
    ByHand,  // read, never written: no dialog edits it, and what was set by hand stays as it is
    Token,   // the stored authorization: written by every save, no setting a user types
};

// What a stored number out of the range becomes: the nearest end (a count), or the default (a choice, a port).
enum class OutOfRange { Clamp, Default };

// The whole numbers a key takes.
struct ValueRange {
    int32_t min = 0;
    int32_t max = -1;
    std::string_view meanings;  // for a choice: what each number means, as an error message lists them
};

template <typename T>
using SettingField = T& (*)(TEngineSettings&);

struct SettingsKey {
    std::string_view section;
    std::string_view key;
    SettingKind kind = SettingKind::Text;
    SettingScope scope = SettingScope::Saved;
    std::string_view defaultText;  // of a text, credential, password or date key
    int32_t defaultNumber = 0;     // of a number, choice or switch key
    ValueRange range{};
    OutOfRange outOfRange = OutOfRange::Clamp;
    // The setting the key fills: one of them, by its kind.
    SettingField<std::string> text = nullptr;
    SettingField<int32_t> number = nullptr;
    SettingField<bool> flag = nullptr;
    SettingField<TDateTime> date = nullptr;

    [[nodiscard]] bool Enciphered() const { return kind == SettingKind::Credential || kind == SettingKind::Password; }
    [[nodiscard]] bool IsPassword() const { return kind == SettingKind::Password; }
    [[nodiscard]] bool IsNumeric() const {
        return kind == SettingKind::Number || kind == SettingKind::Choice || kind == SettingKind::Switch;
    }
    // The default as the settings file would hold it.
    [[nodiscard]] std::string DefaultValue() const;
    // A stored number as the engine takes it (see OutOfRange).
    [[nodiscard]] int32_t Accepted(int32_t stored) const;
};

// Every key, in the order `config show` prints them.
[[nodiscard]] std::span<const SettingsKey> AllSettingsKeys();
// A key by its exact names; the program's own lookups (the dialog), which name keys that exist.
[[nodiscard]] const SettingsKey& SettingsKeyOf(std::string_view section, std::string_view key);
// A key a user names, letter case ignored, less the stored authorization. False with a message that lists the
// known sections, or the known keys of the section.
[[nodiscard]] bool FindSettingsKey(std::string_view section, std::string_view key, SettingsKey& found,
                                   std::string& error);
// Empty when the key takes value, else what it takes: "[Imap4] Port takes a whole number from 1 to 65535".
[[nodiscard]] std::string CheckSettingsValue(const SettingsKey& key, std::string_view value);
// The key's value in the file, deciphered; nullopt when the file does not hold the key.
[[nodiscard]] std::optional<std::string> ReadStoredValue(const platform::IniFile& ini, const SettingsKey& key);
// The known sections, or (section given) the keys of one section, in table order, joined by ", ".
[[nodiscard]] std::string KnownSettingsNames(std::string_view section = {});

// Every key's setting from the file; a key the file does not hold gets its default.
void LoadSettings(const platform::IniFile& ini, TEngineSettings& settings);
// What a save writes: the saved keys and the token, or the token alone. False when a value that is not empty
// could not be enciphered (an empty text must never be stored over a password). The settings are a copy: the
// table reaches them through accessors that take them to fill.
[[nodiscard]] bool SettingsEntries(TEngineSettings settings, bool tokenOnly,
                                   std::vector<platform::IniFile::Entry>& entries);

}  // namespace postlift::engine
