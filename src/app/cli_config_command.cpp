#include "app/cli_config_command.h"

#include <iostream>
#include <string>
#include <vector>

#include "app/cli_exit_codes.h"
#include "app/cli_private_file.h"
#include "app/cli_secret_input.h"
#include "app/cli_settings_file.h"
#include "crypto/scoped_cleanse.h"
#include "crypto/stored_value.h"
#include "engine/core/provider.h"
#include "engine/settings_keys.h"
#include "platform/ini_file.h"

namespace postlift::app {
namespace {

using engine::SettingsKey;

// A password only tells whether it is set.
std::string Printable(const SettingsKey& entry, const std::string& value) {
    if (!entry.IsPassword()) return value;
    return value.empty() ? "(empty)" : "(set)";
}

}  // namespace

int ConfigCommand::Set(const std::string& section, const std::string& key, std::string value) {
    SettingsKey entry;
    std::string error;
    if (!engine::FindSettingsKey(section, key, entry, error)) {
        std::cerr << "postlift-cli: " << error << '\n';
        return kExitUsage;
    }
    const std::string name = "[" + std::string(entry.section) + "] " + std::string(entry.key);
    if (entry.IsPassword() && !value.empty() && value != "-") {
        // The value is not repeated: it is a password.
        const crypto::ScopedCleanse wipe(value.data(), value.size());
        std::cerr << "postlift-cli: give " << name
                  << " as \"-\" and type it, or pipe it in: a password on the command "
                     "line shows in the process list and the shell history\n";
        return kExitUsage;
    }
    if (const std::string refused = engine::CheckSettingsValue(entry, value); !refused.empty()) {
        std::cerr << "postlift-cli: " << refused << '\n';
        return kExitUsage;
    }
    if (entry.IsPassword() && value == "-" &&
        !ReadSecretLine(std::string(entry.section) + " " + std::string(entry.key) + ": ", value)) {
        std::cerr << "postlift-cli: no " << name << " on standard input\n";
        return kExitUsage;
    }
    const crypto::ScopedCleanse wipeValue(value.data(), value.size());
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        std::cerr << "postlift-cli: " << name << " cannot hold a line break\n";
        return kExitUsage;
    }

    std::string stored = entry.Enciphered() && !value.empty() ? EncodeCredential(value) : value;
    const crypto::ScopedCleanse wipeStored(stored.data(), stored.size());
    if (stored.empty() && !value.empty()) {
        // Storing an empty text would silently clear the setting.
        std::cerr << "postlift-cli: cannot encipher " << name << '\n';
        return kExitRunFailed;
    }
    const bool created = CreatePrivateFile(m_iniFile);
    if (created) std::cerr << "postlift-cli: creating the settings file " << m_iniFile.string() << '\n';
    std::vector<platform::IniFile::Entry> entries{{std::string(entry.section), std::string(entry.key), stored}};
    const bool presetChosen = entry.section == "Imap4" && entry.key == "Provider";
    const auto& preset = engine::PresetOf(presetChosen ? std::stoi(value) : 0);
    // A service's preset fills where its server is; the keys stay editable.
    if (presetChosen && !preset.host.empty()) {
        entries.push_back({"Imap4", "Host", std::string(preset.host)});
        entries.push_back({"Imap4", "Port", std::to_string(preset.port)});
    }
    platform::IniFile ini(m_iniFile);
    if (!ini.WriteStrings(entries)) {
        std::error_code ignored;
        if (created) std::filesystem::remove(m_iniFile, ignored);
        // The value itself is not repeated: it may be a password.
        std::cerr << "postlift-cli: cannot write " << name << " to " << m_iniFile.string() << '\n';
        return kExitRunFailed;
    }
    if (presetChosen && !preset.host.empty()) {
        std::cerr << "postlift-cli: [Imap4] Host and Port set for " << preset.name << " (" << preset.host << ":"
                  << preset.port << ")\n";
    }
    return kExitSuccess;
}

int ConfigCommand::Get(const std::string& section, const std::string& key) {
    SettingsKey entry;
    std::string error;
    if (!engine::FindSettingsKey(section, key, entry, error)) {
        std::cerr << "postlift-cli: " << error << '\n';
        return kExitUsage;
    }
    if (!CheckSettingsFile(m_iniFile)) return kExitRunFailed;
    std::string value = engine::ReadStoredValue(platform::IniFile(m_iniFile), entry).value_or("");
    const crypto::ScopedCleanse wipeValue(value.data(), value.size());
    std::cout << Printable(entry, value) << '\n';
    return kExitSuccess;
}

int ConfigCommand::Show() {
    if (!CheckSettingsFile(m_iniFile)) return kExitRunFailed;
    const platform::IniFile ini(m_iniFile);
    for (const SettingsKey& entry : engine::AllSettingsKeys()) {
        if (entry.scope == engine::SettingScope::Token) continue;
        const std::string fallback = entry.DefaultValue();
        std::string value = engine::ReadStoredValue(ini, entry).value_or(fallback);
        const crypto::ScopedCleanse wipeValue(value.data(), value.size());
        std::cout << "[" << entry.section << "] " << entry.key << " = " << Printable(entry, value)
                  << (value == fallback ? "  (default)" : "") << '\n';
    }
    return kExitSuccess;
}

}  // namespace postlift::app
