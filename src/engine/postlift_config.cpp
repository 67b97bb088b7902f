// Loading and saving the engine's settings through the table of keys.

#include <unistd.h>

#include <vector>

#include "engine/postlift_class.h"
#include "engine/settings_keys.h"
#include "platform/ini_file.h"

bool TPostliftClass::LoadConfig() {
    AssertOwnerThread();
    if (FExecThread || FUploadThread) {
        Refuse("処理中のため設定を読み込めません");
        return false;
    }
    std::error_code error;
    if (std::filesystem::exists(FIniFileName, error) && ::access(FIniFileName.c_str(), R_OK) != 0) return false;
    postlift::engine::LoadSettings(postlift::platform::IniFile(FIniFileName), FSettings);
    SetFtpTempConnection(FSettings.FtpHost, FSettings.FtpPassive);
    return true;
}

bool TPostliftClass::SaveConfig(bool tokenOnly) {
    AssertOwnerThread();
    std::vector<postlift::platform::IniFile::Entry> entries;
    // One replacement of the file: a crash or a full disk leaves the old settings whole, never half of each.
    if (!postlift::engine::SettingsEntries(FSettings, tokenOnly, entries) ||
        !postlift::platform::IniFile(FIniFileName).WriteStrings(entries)) {
        return false;
    }
    if (!tokenOnly) SetFtpTempConnection(FSettings.FtpHost, FSettings.FtpPassive);
    return true;
}
