/*
 * Tests whether a command can use a settings file, in a fixed order: the path exists, it is a
 * regular file, this process may read it, and it holds at least one known key. The first test that
 * fails prints its own reason on standard error and ends the check, so the parser sees only a path
 * that passed the first three.
 */
#include "app/cli_settings_file.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "engine/settings_keys.h"
#include "platform/ini_file.h"

namespace postlift::app {

bool CheckSettingsFile(const std::filesystem::path& iniFile) {
    std::error_code error;
    // With an error_code the call does not throw: a path whose status cannot be found out is
    // reported as missing.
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
    if (::access(iniFile.c_str(), R_OK) != 0) {
        std::cerr << "postlift-cli: cannot read the settings file " << iniFile.string() << '\n';
        return false;
    }
    const platform::IniFile ini(iniFile);
    // The stored authorization counts too: `auth` may have made the file.
    const auto keys = engine::AllSettingsKeys();
    // The third argument is what ReadString returns for a missing key, so another result proves
    // the key is there; the table is searched only without it.
    const bool holdsOurs = ini.ReadString("Gmail", "Token", "\x01") != "\x01" ||
                           std::any_of(keys.begin(), keys.end(), [&](const engine::SettingsKey& entry) {
                               return engine::ReadStoredValue(ini, entry).has_value();
                           });
    if (!holdsOurs) {
        std::cerr << "postlift-cli: " << iniFile.string() << " holds none of this program's settings (sections "
                  << engine::KnownSettingsNames() << "); is it the right file?\n";
    }
    return holdsOurs;
}

}  // namespace postlift::app
