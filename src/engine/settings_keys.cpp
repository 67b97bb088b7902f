/*
 * Drives the loading, saving, lookup and checking of the settings from one table, kSettingsKeys,
 * in which an entry ties a section and key to a default and an accessor into TEngineSettings.
 * LoadSettings walks the table from the ini file into the structure, and SettingsEntries walks it
 * back into entries for the file. An entry's kind picks the accessor both of them call, so a new
 * setting needs an entry whose kind fits its builder. FindSettingsKey and CheckSettingsValue judge
 * names and values given from outside, and answer in words.
 */
#include "engine/settings_keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "common/date_time_text.h"
#include "common/text_utils.h"
#include "crypto/stored_value.h"
#include "engine/core/deployment.h"
#include "engine/core/provider.h"

namespace postlift::engine {
namespace {

// There is no user date format here: the date is written year/month/day and read back in that form.
constexpr char kDateFormat[] = "yyyy/mm/dd";
// What ReadString returns for a key the file does not hold: no value can be this.
constexpr std::string_view kAbsent = "\x01";

constexpr ValueRange kPort{1, 65535, {}};
constexpr int32_t kStartTlsPort = 143;
constexpr ValueRange kSwitch{0, 1, "0 (off) or 1 (on)"};

using S = TEngineSettings;
using K = SettingKind;

// A key with its names, kind and scope; the builders below add the default and the setting.
constexpr SettingsKey Key(std::string_view section, std::string_view key, K kind, SettingScope scope) {
    SettingsKey entry;
    entry.section = section;
    entry.key = key;
    entry.kind = kind;
    entry.scope = scope;
    return entry;
}

// The kind may be Text, Credential or Password, since LoadSettings and SettingsEntries go through
// `text` for these three alone; with another kind they would call an accessor this builder does
// not set.
constexpr SettingsKey Text(std::string_view section, std::string_view key, std::string_view fallback,
                           SettingField<std::string> field, K kind = K::Text,
                           SettingScope scope = SettingScope::Saved) {
    SettingsKey entry = Key(section, key, kind, scope);
    entry.defaultText = fallback;
    entry.text = field;
    return entry;
}

// For the kinds Number and Choice, which both go through `number`. Under OutOfRange::Default the
// fallback also replaces a stored number outside the range, so it has to lie within the range
// itself.
constexpr SettingsKey Number(std::string_view section, std::string_view key, int32_t fallback, ValueRange range,
                             OutOfRange outOfRange, SettingField<int32_t> field, K kind = K::Number,
                             SettingScope scope = SettingScope::Saved) {
    SettingsKey entry = Key(section, key, kind, scope);
    entry.defaultNumber = fallback;
    entry.range = range;
    entry.outOfRange = outOfRange;
    entry.number = field;
    return entry;
}

constexpr SettingsKey Switch(std::string_view section, std::string_view key, bool fallback, SettingField<bool> field,
                             SettingScope scope = SettingScope::Saved) {
    SettingsKey entry = Key(section, key, K::Switch, scope);
    entry.defaultNumber = fallback ? 1 : 0;
    entry.range = kSwitch;
    entry.outOfRange = OutOfRange::Default;
    entry.flag = field;
    return entry;
}

constexpr SettingsKey Date(std::string_view section, std::string_view key, std::string_view fallback,
                           SettingField<TDateTime> field) {
    SettingsKey entry = Key(section, key, K::Date, SettingScope::Saved);
    entry.defaultText = fallback;
    entry.date = field;
    return entry;
}

// Choices and ports out of range mean nothing: they take the default. Counts are held within their range.
constexpr std::array kSettingsKeys = {
    Number(
        "Imap4", "Provider", 0,
        {0, 2, "0 (Gmail / Google Workspace), 1 (Microsoft 365 / Outlook.com) or 2 (another server)"},
        OutOfRange::Default, [](S& s) -> int32_t& { return s.Provider; }, K::Choice),
    Text("Imap4", "Host", kGmailImapHost, [](S& s) -> std::string& { return s.Imap4Host.Host; }),
    Number("Imap4", "Port", 993, kPort, OutOfRange::Default, [](S& s) -> int32_t& { return s.Imap4Host.Port; }),
    // For servers without implicit TLS (port 143).
    Switch("Imap4", "StartTls", false, [](S& s) -> bool& { return s.Imap4Host.StartTls; }),
    Text(
        "Imap4", "User", kGmailMailDomain, [](S& s) -> std::string& { return s.Imap4Host.User; }, K::Credential),
    Text(
        "Imap4", "Passwd", {}, [](S& s) -> std::string& { return s.Imap4Host.Pass; }, K::Password),
    Text("EmlSend", "RcvLabel", "INBOX", [](S& s) -> std::string& { return s.LabelRcv; }),
    Text("EmlSend", "SndLabel", "INBOX", [](S& s) -> std::string& { return s.LabelSnd; }),
    // Below 1 every item would go to the skip list untried.
    Number("EmlSend", "RetryCount", 3, {1, 99, {}}, OutOfRange::Clamp, [](S& s) -> int32_t& { return s.RetryCount; }),
    Number(
        "EmlSend", "Pipeline", 64, {1, 256, {}}, OutOfRange::Clamp, [](S& s) -> int32_t& { return s.Pipeline; },
        K::Number, SettingScope::ByHand),
    Number(
        "EmlSend", "Connections", 0, {0, 4, {}}, OutOfRange::Clamp, [](S& s) -> int32_t& { return s.Connections; },
        K::Number, SettingScope::ByHand),
    // A day at most: Gmail's daily limit is the longest wait a server asks for.
    Number("EmlSend", "LimitWait", 0, {0, 86400, {}}, OutOfRange::Clamp, [](S& s) -> int32_t& { return s.LimitWait; }),
    Switch(
        "EmlSend", "KeepRawHeaders", false, [](S& s) -> bool& { return s.KeepRawHeaders; }, SettingScope::ByHand),
    Switch("ContactList", "Enabled", false, [](S& s) -> bool& { return s.GmailContactUse; }),
    // 0 reads every contact.
    Number("ContactList", "Max", 1000, {0, 10000, {}}, OutOfRange::Clamp,
           [](S& s) -> int32_t& { return s.GmailContactMax; }),
    Text(
        "ContactList", "Token", {}, [](S& s) -> std::string& { return s.Token; }, K::Text, SettingScope::Token),
    Number(
        "EmlFile", "Place", 0, {0, 2, "0 (the folder), 1 (the FTP server) or 2 (the folder, else the FTP server)"},
        OutOfRange::Default, [](S& s) -> int32_t& { return s.DataPlaceType; }, K::Choice),
    Text("EmlFile", "Folder", {}, [](S& s) -> std::string& { return s.DataFolder; }),
    Switch("EmlFile", "IncludeSkipFile", true, [](S& s) -> bool& { return s.IncludeSkipFile; }),
    Text("Ftp", "Host", {}, [](S& s) -> std::string& { return s.FtpHost.Host; }),
    Number("Ftp", "Port", 21, kPort, OutOfRange::Default, [](S& s) -> int32_t& { return s.FtpHost.Port; }),
    Text("Ftp", "User", "anonymous", [](S& s) -> std::string& { return s.FtpHost.User; }),
    Text(
        "Ftp", "Passwd", {}, [](S& s) -> std::string& { return s.FtpHost.Pass; }, K::Password),
    Switch("Ftp", "Passive", false, [](S& s) -> bool& { return s.FtpPassive; }),
    Text("Ftp", "Directory", "/private/docomo/mail/export", [](S& s) -> std::string& { return s.FtpDirectory; }),
    Number(
        "Backup", "BackupType", 0, {0, 3, "0 (leave the files), 1 (copy them), 2 (move them) or 3 (delete them)"},
        OutOfRange::Default, [](S& s) -> int32_t& { return s.BackupType; }, K::Choice),
    Text("Backup", "Folder", {}, [](S& s) -> std::string& { return s.BackupFolder; }),
    Switch("iMode", "Insert", false, [](S& s) -> bool& { return s.iModeConv; }),
    Text(
        "iMode", "Address", kCarrierMailDomain, [](S& s) -> std::string& { return s.iModeAddress; }, K::Credential),
    Date("iMode", "Date", "2010/09/01", [](S& s) -> TDateTime& { return s.iModeDate; }),
};

// Keeps the token entry out of the names shown and out of FindSettingsKey; it is still loaded and
// saved.
bool UserNamed(const SettingsKey& entry) { return entry.scope != SettingScope::Token; }

TDateTime ParsedDate(std::string_view text, std::string_view fallback) {
    TDateTime value = 0;
    if (common::TryParseDateTime(text, value)) return value;
    return common::TryParseDateTime(fallback, value) ? value : 0;
}

}  // namespace

std::string SettingsKey::DefaultValue() const {
    return IsNumeric() ? std::to_string(defaultNumber) : std::string(defaultText);
}

// A range whose max lies below its min sets no limit. With RetryCount's 1 to 99 and Clamp, a
// stored 0 becomes 1 and 150 becomes 99; with a port's 1 to 65535 and Default, 70000 becomes the
// entry's default, 993 for [Imap4] Port.
int32_t SettingsKey::Accepted(int32_t stored) const {
    if (range.max < range.min || (stored >= range.min && stored <= range.max)) return stored;
    return outOfRange == OutOfRange::Clamp ? std::clamp(stored, range.min, range.max) : defaultNumber;
}

std::span<const SettingsKey> AllSettingsKeys() { return kSettingsKeys; }

// Compares names exactly, letter case included, and ends the program when nothing matches; names
// from outside belong in FindSettingsKey, which reports a miss instead.
const SettingsKey& SettingsKeyOf(std::string_view section, std::string_view key) {
    for (const auto& entry : kSettingsKeys) {
        if (entry.section == section && entry.key == key) return entry;
    }
    std::abort();  // a name of the program's own that the table lacks
}

// With an empty section it lists the sections, otherwise the keys of that one, which must be
// spelled as in the table. For "ContactList" the result is "Enabled, Max", as the token is left
// out; for an unknown section it is empty.
std::string KnownSettingsNames(std::string_view section) {
    std::string names;
    std::string_view last;
    for (const auto& entry : kSettingsKeys) {
        if (!UserNamed(entry)) continue;
        const std::string_view name = section.empty() ? entry.section : entry.key;
        // A section name is dropped only when it repeats the one just before, so the entries of a
        // section must stay together in the table, or its name is listed twice.
        if ((!section.empty() && entry.section != section) || (section.empty() && name == last)) continue;
        if (!names.empty()) names += ", ";
        names += name;
        last = name;
    }
    return names;
}

// Letter case is ignored: "imap4" and "PORT" find [Imap4] Port. `found` receives a copy and is
// left alone on a miss; `error` is written only on a miss.
bool FindSettingsKey(std::string_view section, std::string_view key, SettingsKey& found, std::string& error) {
    std::string_view knownSection;
    for (const auto& entry : kSettingsKeys) {
        if (!UserNamed(entry) || !SameTextAscii(entry.section, section)) continue;
        // Kept in the table's spelling, because KnownSettingsNames compares sections exactly; if
        // it is still empty after the loop, the section itself is unknown.
        knownSection = entry.section;
        if (SameTextAscii(entry.key, key)) {
            found = entry;
            return true;
        }
    }
    if (knownSection.empty()) {
        error = "unknown section \"" + std::string(section) + "\"; known sections: " + KnownSettingsNames();
    } else {
        error = "unknown key \"" + std::string(key) + "\" in [" + std::string(knownSection) +
                "]; known keys: " + KnownSettingsNames(knownSection);
    }
    return false;
}

// An empty result means that the value is accepted. The check is stricter than loading: 150 for
// RetryCount is refused here, while LoadSettings clamps it to 99. Kinds that are neither numeric
// nor Date pass unchecked.
std::string CheckSettingsValue(const SettingsKey& key, std::string_view value) {
    const std::string name = "[" + std::string(key.section) + "] " + std::string(key.key);
    if (key.kind == SettingKind::Date) {
        TDateTime parsed = 0;
        return common::TryParseDateTime(value, parsed) ? std::string() : name + " takes a date as year/month/day";
    }
    if (!key.IsNumeric()) return {};
    const ValueRange& range = key.range;
    int number = 0;
    // from_chars skips no blanks and takes no plus sign, and the test of `end` below refuses
    // trailing characters: " 5", "+5" and "5x" all fail, as does a number too large for int.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (!value.empty() && error == std::errc() && end == value.data() + value.size() && number >= range.min &&
        number <= range.max) {
        return {};
    }
    if (!range.meanings.empty()) return name + " takes " + std::string(range.meanings);
    return name + " takes a whole number from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

// No value means that the key is absent, while a key stored empty still gives a string. Numbers
// come back as the file has them, not passed through Accepted.
std::optional<std::string> ReadStoredValue(const platform::IniFile& ini, const SettingsKey& key) {
    std::string stored = ini.ReadString(key.section, key.key, kAbsent);
    if (stored == kAbsent) return std::nullopt;
    return key.Enciphered() ? DecodeCredential(stored) : stored;
}

// Sets the field of each table entry, from the default where the file lacks the key. The two
// checks after the loop need the host and port it has loaded, so they cannot move before it.
void LoadSettings(const platform::IniFile& ini, TEngineSettings& settings) {
    for (const auto& key : kSettingsKeys) {
        switch (key.kind) {
            case SettingKind::Text:
                key.text(settings) = ini.ReadString(key.section, key.key, key.defaultText);
                break;
            case SettingKind::Credential:
            case SettingKind::Password:
                key.text(settings) = DecodeCredential(ini.ReadString(key.section, key.key, key.defaultText));
                break;
            case SettingKind::Number:
            case SettingKind::Choice:
                key.number(settings) = key.Accepted(ini.ReadInteger(key.section, key.key, key.defaultNumber));
                break;
            case SettingKind::Switch:
                key.flag(settings) = ini.ReadBool(key.section, key.key, key.defaultNumber != 0);
                break;
            case SettingKind::Date:
                key.date(settings) = ParsedDate(ini.ReadString(key.section, key.key, ""), key.defaultText);
                break;
        }
    }
    // A file from before the services had presets: its host says which one it is for (a server of the user's own
    // must not get Gmail's limits).
    if (ini.ReadString("Imap4", "Provider", kAbsent) == kAbsent) {
        // Overwrites the 0 the loop took from the table. A Provider key that is present but out of
        // range does not come here and keeps that default.
        settings.Provider = static_cast<int32_t>(ProviderOfHost(settings.Imap4Host.Host));
    }
    // Port 143 is IMAP without implicit TLS: unless the file says otherwise, TLS comes with STARTTLS there.
    if (ini.ReadString("Imap4", "StartTls", kAbsent) == kAbsent) {
        // With no StartTls key, port 143 switches it on and 993 leaves it off; a stored StartTls=0
        // beside port 143 is kept.
        settings.Imap4Host.StartTls = settings.Imap4Host.Port == kStartTlsPort;
    }
}

// `settings` is a copy because the accessors need a non-const object. New entries are appended to
// what `entries` holds. False means that a credential could not be enciphered; the list is still
// completed, with that value empty, so the result must be looked at before the entries are stored.
bool SettingsEntries(TEngineSettings settings, bool tokenOnly, std::vector<platform::IniFile::Entry>& entries) {
    bool enciphered = true;
    for (const auto& key : kSettingsKeys) {
        // ByHand keys, such as Pipeline, are never put among the entries. The token is part of a
        // full save too; tokenOnly narrows the entries to it alone.
        if (key.scope == SettingScope::ByHand || (tokenOnly && key.scope != SettingScope::Token)) continue;
        std::string value;
        switch (key.kind) {
            case SettingKind::Text:
                value = key.text(settings);
                break;
            case SettingKind::Credential:
            case SettingKind::Password: {
                const std::string& plain = key.text(settings);
                value = EncodeCredential(plain);
                // An empty result for a non-empty text is the sign of failure; an empty password
                // is not counted as one. Once false, the flag stays false through the later keys.
                enciphered = enciphered && (plain.empty() || !value.empty());
                break;
            }
            case SettingKind::Number:
            case SettingKind::Choice:
                value = std::to_string(key.number(settings));
                break;
            case SettingKind::Switch:
                value = key.flag(settings) ? "1" : "0";
                break;
            case SettingKind::Date:
                value = common::FormatDateTime(kDateFormat, key.date(settings));
                break;
        }
        entries.push_back({std::string(key.section), std::string(key.key), std::move(value)});
    }
    return enciphered;
}

}  // namespace postlift::engine
