// Loading and saving the engine's settings: sections Imap4, EmlSend, ContactList, EmlFile, Ftp, Backup, iMode.

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time_text.h"
#include "crypto/stored_value.h"
#include "engine/core/deployment.h"
#include "engine/postlift_class.h"
#include "engine/settings_defaults.h"
#include "platform/ini_file.h"

namespace {

// There is no user date format here: the date is written year/month/day and read back in that form.
constexpr char kDateFormat[] = "yyyy/mm/dd";

TDateTime ReadDate(const postlift::platform::IniFile& ini, const char* section, const char* key, const char* fallback) {
    TDateTime value = 0;
    if (postlift::common::TryParseDateTime(ini.ReadString(section, key, ""), value)) return value;
    return postlift::common::TryParseDateTime(fallback, value) ? value : 0;
}

}  // namespace

bool TPostliftClass::LoadConfig() {
    AssertOwnerThread();
    if (FExecThread || FUploadThread) {
        Refuse("処理中のため設定を読み込めません");
        return false;
    }
    std::error_code error;
    if (std::filesystem::exists(FIniFileName, error) && ::access(FIniFileName.c_str(), R_OK) != 0) return false;

    const postlift::platform::IniFile ini(FIniFileName);
    FSettings.Imap4Host.Host = ini.ReadString("Imap4", "Host", postlift::engine::kGmailImapHost);
    FSettings.Imap4Host.Port = ini.ReadInteger("Imap4", "Port", postlift::engine::kDefaultImapPort);
    FSettings.Imap4Host.User = DecodeCredential(ini.ReadString("Imap4", "User", postlift::engine::kGmailMailDomain));
    FSettings.Imap4Host.Pass = DecodeCredential(ini.ReadString("Imap4", "Passwd", ""));
    FSettings.LabelRcv = ini.ReadString("EmlSend", "RcvLabel", postlift::engine::kDefaultLabel);
    FSettings.LabelSnd = ini.ReadString("EmlSend", "SndLabel", postlift::engine::kDefaultLabel);
    SetRetryCount(ini.ReadInteger("EmlSend", "RetryCount", postlift::engine::kDefaultRetryCount));
    // Not written back: no dialog edits them, and keys set by hand stay as they are.
    SetPipeline(ini.ReadInteger("EmlSend", "Pipeline", postlift::engine::kDefaultPipeline));
    SetConnections(ini.ReadInteger("EmlSend", "Connections", postlift::engine::kDefaultConnections));
    FSettings.KeepRawHeaders = ini.ReadBool("EmlSend", "KeepRawHeaders", false);
    FSettings.GmailContactUse = ini.ReadBool("ContactList", "Enabled", false);
    FSettings.GmailContactMax = ini.ReadInteger("ContactList", "Max", postlift::engine::kDefaultContactMax);
    FSettings.Token = ini.ReadString("ContactList", "Token", "");
    FSettings.DataPlaceType = ini.ReadInteger("EmlFile", "Place", 0);
    FSettings.DataFolder = ini.ReadString("EmlFile", "Folder", "");
    FSettings.IncludeSkipFile = ini.ReadBool("EmlFile", "IncludeSkipFile", postlift::engine::kDefaultIncludeSkipFile);
    FSettings.FtpHost.Host = ini.ReadString("Ftp", "Host", "");
    FSettings.FtpHost.Port = ini.ReadInteger("Ftp", "Port", postlift::engine::kDefaultFtpPort);
    FSettings.FtpHost.User = ini.ReadString("Ftp", "User", postlift::engine::kDefaultFtpUser);
    FSettings.FtpHost.Pass = DecodeCredential(ini.ReadString("Ftp", "Passwd", ""));
    FSettings.FtpPassive = ini.ReadBool("Ftp", "Passive", false);
    FSettings.FtpDirectory = ini.ReadString("Ftp", "Directory", postlift::engine::kDefaultFtpDirectory);
    FSettings.BackupType = ini.ReadInteger("Backup", "BackupType", 0);
    FSettings.BackupFolder = ini.ReadString("Backup", "Folder", "");
    FSettings.iModeConv = ini.ReadBool("iMode", "Insert", false);
    FSettings.iModeAddress = DecodeCredential(ini.ReadString("iMode", "Address", postlift::engine::kCarrierMailDomain));
    FSettings.iModeDate = ReadDate(ini, "iMode", "Date", postlift::engine::kDefaultiModeDate);
    SetFtpTempConnection(FSettings.FtpHost, FSettings.FtpPassive);
    return true;
}

bool TPostliftClass::SaveConfig(bool tokenOnly) {
    AssertOwnerThread();
    std::vector<postlift::platform::IniFile::Entry> entries;
    bool enciphered = true;
    const auto credential = [&](const char* section, const char* key, const std::string& value) {
        std::string stored = EncodeCredential(value);
        // A failed enciphering must not store an empty value over the user's password.
        enciphered = enciphered && (value.empty() || !stored.empty());
        entries.push_back({section, key, std::move(stored)});
    };
    const auto plain = [&](const char* section, const char* key, std::string value) {
        entries.push_back({section, key, std::move(value)});
    };
    const auto number = [&](const char* section, const char* key, std::int32_t value) {
        plain(section, key, std::to_string(value));
    };
    if (!tokenOnly) {
        plain("Imap4", "Host", FSettings.Imap4Host.Host);
        number("Imap4", "Port", FSettings.Imap4Host.Port);
        credential("Imap4", "User", FSettings.Imap4Host.User);
        credential("Imap4", "Passwd", FSettings.Imap4Host.Pass);
        plain("EmlSend", "RcvLabel", FSettings.LabelRcv);
        plain("EmlSend", "SndLabel", FSettings.LabelSnd);
        number("EmlSend", "RetryCount", FSettings.RetryCount);
        number("ContactList", "Enabled", FSettings.GmailContactUse ? 1 : 0);
        number("ContactList", "Max", FSettings.GmailContactMax);
        number("EmlFile", "Place", FSettings.DataPlaceType);
        plain("EmlFile", "Folder", FSettings.DataFolder);
        number("EmlFile", "IncludeSkipFile", FSettings.IncludeSkipFile ? 1 : 0);
        plain("Ftp", "Host", FSettings.FtpHost.Host);
        number("Ftp", "Port", FSettings.FtpHost.Port);
        plain("Ftp", "User", FSettings.FtpHost.User);
        credential("Ftp", "Passwd", FSettings.FtpHost.Pass);
        number("Ftp", "Passive", FSettings.FtpPassive ? 1 : 0);
        plain("Ftp", "Directory", FSettings.FtpDirectory);
        number("Backup", "BackupType", FSettings.BackupType);
        plain("Backup", "Folder", FSettings.BackupFolder);
        number("iMode", "Insert", FSettings.iModeConv ? 1 : 0);
        credential("iMode", "Address", FSettings.iModeAddress);
        plain("iMode", "Date", postlift::common::FormatDateTime(kDateFormat, FSettings.iModeDate));
    }
    plain("ContactList", "Token", FSettings.Token);
    // One replacement of the file: a crash or a full disk leaves the old settings whole, never half of each.
    if (!enciphered || !postlift::platform::IniFile(FIniFileName).WriteStrings(entries)) return false;
    if (!tokenOnly) SetFtpTempConnection(FSettings.FtpHost, FSettings.FtpPassive);
    return true;
}
