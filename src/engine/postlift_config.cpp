// Loading and saving the engine's settings: sections Imap4, EmlSend, ContactList, EmlFile, Ftp, Backup, iMode.

#include <unistd.h>

#include "common/date_time_text.h"
#include "crypto/stored_value.h"
#include "engine/deployment.h"
#include "engine/postlift_class.h"
#include "platform/ini_file.h"

namespace {

constexpr int32_t kDefaultImapPort = 993;
constexpr int32_t kDefaultRetryCount = 3;
constexpr int32_t kDefaultContactMax = 1000;
constexpr int32_t kDefaultFtpPort = 21;
constexpr char kDefaultLabel[] = "INBOX";
constexpr char kDefaultFtpUser[] = "anonymous";
constexpr char kDefaultFtpDirectory[] = "/private/docomo/mail/export";
// There is no user date format here: the date is written year/month/day and read back in that form.
constexpr char kDateFormat[] = "yyyy/mm/dd";

TDateTime DefaultiModeDate() { return EncodeDateTime(2010, 9, 1, 0, 0, 0, 0); }

TDateTime ReadDate(const postlift::platform::IniFile& ini, const char* section, const char* key, TDateTime fallback) {
    TDateTime value = 0;
    return postlift::common::TryParseDateTime(ini.ReadString(section, key, ""), value) ? value : fallback;
}

}  // namespace

bool TPostliftClass::LoadConfig() {
    std::error_code error;
    if (std::filesystem::exists(FIniFileName, error) && ::access(FIniFileName.c_str(), R_OK) != 0) return false;

    const postlift::platform::IniFile ini(FIniFileName);
    FImap4Host.Host = ini.ReadString("Imap4", "Host", postlift::engine::kGmailImapHost);
    FImap4Host.Port = ini.ReadInteger("Imap4", "Port", kDefaultImapPort);
    FImap4Host.User = DecodeCredential(ini.ReadString("Imap4", "User", postlift::engine::kGmailMailDomain));
    FImap4Host.Pass = DecodeCredential(ini.ReadString("Imap4", "Passwd", ""));
    FLabelRcv = ini.ReadString("EmlSend", "RcvLabel", kDefaultLabel);
    FLabelSnd = ini.ReadString("EmlSend", "SndLabel", kDefaultLabel);
    SetRetryCount(ini.ReadInteger("EmlSend", "RetryCount", kDefaultRetryCount));
    FGmailContactUse = ini.ReadBool("ContactList", "Enabled", false);
    FGmailContactMax = ini.ReadInteger("ContactList", "Max", kDefaultContactMax);
    FToken = ini.ReadString("ContactList", "Token", "");
    FDataPlaceType = ini.ReadInteger("EmlFile", "Place", 0);
    FDataFolder = ini.ReadString("EmlFile", "Folder", "");
    FIncludeSkipFile = ini.ReadBool("EmlFile", "IncludeSkipFile", true);
    FFtpHost.Host = ini.ReadString("Ftp", "Host", "");
    FFtpHost.Port = ini.ReadInteger("Ftp", "Port", kDefaultFtpPort);
    FFtpHost.User = ini.ReadString("Ftp", "User", kDefaultFtpUser);
    FFtpHost.Pass = DecodeCredential(ini.ReadString("Ftp", "Passwd", ""));
    FFtpPassive = ini.ReadBool("Ftp", "Passive", false);
    FFtpDirectory = ini.ReadString("Ftp", "Directory", kDefaultFtpDirectory);
    FBackupType = ini.ReadInteger("Backup", "BackupType", 0);
    FBackupFolder = ini.ReadString("Backup", "Folder", "");
    FiModeConv = ini.ReadBool("iMode", "Insert", false);
    FiModeAddress = DecodeCredential(ini.ReadString("iMode", "Address", postlift::engine::kCarrierMailDomain));
    FiModeDate = ReadDate(ini, "iMode", "Date", DefaultiModeDate());
    SetFtpTempConnection(FFtpHost, FFtpPassive);
    return true;
}

bool TPostliftClass::SaveConfig(bool tokenOnly) {
    postlift::platform::IniFile ini(FIniFileName);
    const auto writeCredential = [&ini](const char* section, const char* key, const std::string& value) {
        const std::string stored = EncodeCredential(value);
        // A failed enciphering must not store an empty value over the user's password.
        return (value.empty() || !stored.empty()) && ini.WriteString(section, key, stored);
    };
    if (!tokenOnly) {
        const bool written =
            ini.WriteString("Imap4", "Host", FImap4Host.Host) && ini.WriteInteger("Imap4", "Port", FImap4Host.Port) &&
            writeCredential("Imap4", "User", FImap4Host.User) &&
            writeCredential("Imap4", "Passwd", FImap4Host.Pass) &&
            ini.WriteString("EmlSend", "RcvLabel", FLabelRcv) && ini.WriteString("EmlSend", "SndLabel", FLabelSnd) &&
            ini.WriteInteger("EmlSend", "RetryCount", FRetryCount) &&
            ini.WriteBool("ContactList", "Enabled", FGmailContactUse) &&
            ini.WriteInteger("ContactList", "Max", FGmailContactMax) &&
            ini.WriteInteger("EmlFile", "Place", FDataPlaceType) && ini.WriteString("EmlFile", "Folder", FDataFolder) &&
            ini.WriteBool("EmlFile", "IncludeSkipFile", FIncludeSkipFile) &&
            ini.WriteString("Ftp", "Host", FFtpHost.Host) && ini.WriteInteger("Ftp", "Port", FFtpHost.Port) &&
            ini.WriteString("Ftp", "User", FFtpHost.User) &&
            writeCredential("Ftp", "Passwd", FFtpHost.Pass) &&
            ini.WriteBool("Ftp", "Passive", FFtpPassive) && ini.WriteString("Ftp", "Directory", FFtpDirectory);
        if (!written) return false;
        SetFtpTempConnection(FFtpHost, FFtpPassive);
        const bool rest = ini.WriteInteger("Backup", "BackupType", FBackupType) &&
                          ini.WriteString("Backup", "Folder", FBackupFolder) &&
                          ini.WriteBool("iMode", "Insert", FiModeConv) &&
                          writeCredential("iMode", "Address", FiModeAddress) &&
                          ini.WriteString("iMode", "Date", postlift::common::FormatDateTime(kDateFormat, FiModeDate));
        if (!rest) return false;
    }
    return ini.WriteString("ContactList", "Token", FToken);
}
