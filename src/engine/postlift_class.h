#pragma once
// The transfer engine: every setting, the lists the passes fill, the temporary folder, and the two worker slots.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "engine/dispatcher.h"
#include "engine/eml_file_item.h"
#include "engine/eml_filter_item.h"
#include "engine/google_contact_item.h"
#include "engine/host_data.h"
#include "engine/worker_thread.h"
#include "net/ftp_client.h"
#include "platform/file_lock.h"

namespace postlift::mail {
class MimeMessage;
struct MailAddress;
}  // namespace postlift::mail

class TPostliftClass;

using TEmlFileList = std::vector<std::unique_ptr<TEmlFileItem>>;
using TEmlFilterList = std::vector<std::unique_ptr<TEmlFilterItem>>;

// Events. Unassigned ones are skipped. Worker events run on the worker, which waits for the handler; a handler
// that touches the user interface hands the work over itself.
using TDoLogEvent = std::function<void(TPostliftClass& sender, const std::string& s)>;
// hideSec: 0 keep until the next text, > 0 clear after that many seconds, < 0 history only.
using TDoInfoEvent = std::function<void(TPostliftClass& sender, const std::string& s, int32_t hideSec)>;
using TDoFileList = std::function<void(TWorkerThread& sender, TEmlFileList& emlFileList)>;
using TDoFileData = std::function<void(TWorkerThread& sender, TEmlFileItem& emlFileItem)>;
// stateIndex: 3 an attempt begins, 4 it succeeded, -1 it failed, -2 the target mailbox is not on the server.
using TDoFileUploadState = std::function<void(TWorkerThread& sender, TEmlFileItem& emlFileItem, int32_t stateIndex,
                                              int64_t doneSize, int64_t totalSize)>;
using TDoEndOfExecute = std::function<void(TWorkerThread& sender, bool threadDone)>;
using TDoEndOfCancelThrad = std::function<void(TWorkerThread& sender)>;
using TDoFtpConnectModal = std::function<void(std::string& host, std::string& user, std::string& pass, int32_t& port,
                                              bool& passive, bool& cancel)>;

class TPostliftClass {
public:
    // An empty iniFileName selects DefaultIniFileName(). The dispatcher must outlive the engine.
    // Creates the engine's private temporary folder.
    TPostliftClass(const std::filesystem::path& iniFileName, postlift::engine::Dispatcher& dispatcher);
    TPostliftClass(const TPostliftClass&) = delete;
    TPostliftClass& operator=(const TPostliftClass&) = delete;
    // Precondition: both slots are empty (Cancel(0), then keep the dispatcher running until they are).
    // Removes the temporary folder with everything in it.
    virtual ~TPostliftClass();

    // User-interface thread. False when the settings file exists but cannot be read, or a write failed.
    [[nodiscard]] bool LoadConfig();
    [[nodiscard]] bool SaveConfig(bool tokenOnly);

    // User-interface thread. A listing run: mailbox list, then filters and contacts, then the listing.
    void Execute_FileList();
    void Execute_FileUpload();
    // User-interface thread. Each does nothing while its slot is occupied.
    void Start_GetImap4Label();
    void Start_GetContactData();
    void Start_ListFile();
    void Start_EmlUpload();
    // selectThread: 0 both slots, 1 the preparation slot, 2 the upload slot. True when a thread was asked to stop.
    bool Cancel(int32_t selectThread);

    // Any thread.
    void WriteStatus(const std::string& s, int32_t hideTimeSec);
    void WriteLog(const std::string& s);

    // Labelling of one parsed message (listing thread).
    [[nodiscard]] bool IsSendMail(const postlift::mail::MimeMessage& message) const;
    [[nodiscard]] std::string MatchLabel(const postlift::mail::MimeMessage& message) const;
    [[nodiscard]] bool SetiModeAddress(postlift::mail::MimeMessage& message) const;
    [[nodiscard]] bool SetGoogleContactTitle(postlift::mail::MimeMessage& message) const;
    [[nodiscard]] bool SetContactTitleToList(std::vector<postlift::mail::MailAddress>& list) const;
    [[nodiscard]] std::string GetContactGroupsTab(const std::string& email) const;

    // "ftp://host:port/directory" for an FTP source, else the data folder without a trailing "/".
    [[nodiscard]] std::string DataPlace() const;
    [[nodiscard]] const std::filesystem::path& IniFileName() const { return FIniFileName; }
    [[nodiscard]] const std::string& TempDirectory() const { return FTempDir; }
    [[nodiscard]] bool EnabledListThread() const { return FExecThread != nullptr; }
    [[nodiscard]] bool EnabledUploadThread() const { return FUploadThread != nullptr; }

    TEmlFileList& EmlFileList() { return FEmlFileList; }
    TEmlFilterList& EmlFilterList() { return FEmlFilterList; }
    TGoogleContactList& ContactList() { return FContactList; }
    TGoogleContactGroupList& ContactGroupList() { return FContactGroupList; }
    std::vector<std::string>& LabelList() { return FLabelList; }
    // Whether the server's mailbox list holds name, letter case ignored.
    [[nodiscard]] bool LabelListContains(const std::string& name) const;

    const std::string& Token() const { return FToken; }
    void SetToken(std::string value) { FToken = std::move(value); }
    bool iModeConv() const { return FiModeConv; }
    void SetiModeConv(bool value) { FiModeConv = value; }
    const std::string& iModeAddress() const { return FiModeAddress; }
    void AssigniModeAddress(std::string value) { FiModeAddress = std::move(value); }
    TDateTime iModeDate() const { return FiModeDate; }
    void SetiModeDate(TDateTime value) { FiModeDate = value; }
    const std::string& LabelRcv() const { return FLabelRcv; }
    void SetLabelRcv(std::string value) { FLabelRcv = std::move(value); }
    const std::string& LabelSnd() const { return FLabelSnd; }
    void SetLabelSnd(std::string value) { FLabelSnd = std::move(value); }
    int32_t RetryCount() const { return FRetryCount; }
    // Attempts per item; below 1 counts as 1, or every item would go to the skip list untried.
    void SetRetryCount(int32_t value) { FRetryCount = std::max(value, 1); }
    bool GmailContactUse() const { return FGmailContactUse; }
    void SetGmailContactUse(bool value) { FGmailContactUse = value; }
    int32_t GmailContactMax() const { return FGmailContactMax; }
    void SetGmailContactMax(int32_t value) { FGmailContactMax = value; }
    int32_t DataPlaceType() const { return FDataPlaceType; }
    void SetDataPlaceType(int32_t value) { FDataPlaceType = value; }
    bool IncludeSkipFile() const { return FIncludeSkipFile; }
    void SetIncludeSkipFile(bool value) { FIncludeSkipFile = value; }
    const std::string& DataFolder() const { return FDataFolder; }
    void SetDataFolder(std::string value) { FDataFolder = std::move(value); }
    THostData Imap4Host() const { return FImap4Host; }
    void SetImap4Host(const THostData& value) { FImap4Host = value; }
    THostData FtpHost() const { return FFtpHost; }
    void SetFtpHost(const THostData& value) { FFtpHost = value; }
    bool FtpPassive() const { return FFtpPassive; }
    void SetFtpPassive(bool value) { FFtpPassive = value; }
    const std::string& FtpDirectory() const { return FFtpDirectory; }
    void SetFtpDirectory(std::string value) { FFtpDirectory = std::move(value); }
    int32_t BackupType() const { return FBackupType; }
    void SetBackupType(int32_t value) { FBackupType = value; }
    const std::string& BackupFolder() const { return FBackupFolder; }
    void SetBackupFolder(std::string value) { FBackupFolder = std::move(value); }
    // True while the current listing takes its files from the FTP server (set by the listing thread).
    bool FtpUse() const { return FFtpUse.load(); }
    void SetFtpUse(bool value) { FFtpUse.store(value); }
    // Any thread. The FTP connection data in use: the stored settings until a connection made through the
    // connection dialog replaces them; reset whenever the settings are loaded or saved. Never written to the file.
    [[nodiscard]] THostData FtpTempHost() const;
    [[nodiscard]] bool FtpTempPassive() const;
    void SetFtpTempConnection(const THostData& host, bool passive);
    // Any thread. Where and as whom a new FTP client logs in: the connection data in use.
    [[nodiscard]] postlift::net::FtpLogin PrepareFtpClient() const;
    [[nodiscard]] static postlift::net::FtpLogin PrepareFtpClient(const THostData& host, bool passive);

    TDoLogEvent OnLogEvent;
    TDoInfoEvent OnInfoEvent;
    TDoFileList OnFileList;
    TDoFileData OnFileData;
    TDoFileUploadState OnFileUploadState;
    TDoEndOfExecute OnEndOfExecute;
    TDoEndOfCancelThrad OnEndOfCancelThrad;
    TDoFtpConnectModal OnFtpConnectModal;

    // Worker thread, as its last act: hands the end of the thread to DoThreadTerminate on the user-interface thread.
    void PostThreadEnd(TWorkerThread& sender);
    postlift::engine::Dispatcher& Dispatcher() { return m_dispatcher; }

private:
    // User-interface thread: empties the slot, joins the thread and starts the next step of the chain.
    void DoThreadTerminate(TWorkerThread* sender);
    template <typename Thread>
    void StartInSlot(std::unique_ptr<TWorkerThread>& slot);
    void CreateTempDirectory();
    void ClearTempDirectory(bool keepFolder);

    std::filesystem::path FIniFileName;
    TEmlFileList FEmlFileList;
    TEmlFilterList FEmlFilterList;
    TGoogleContactList FContactList;
    TGoogleContactGroupList FContactGroupList;
    std::vector<std::string> FLabelList;
    std::string FTempDir;
    // Held while FTempDir exists: tells other engines that the folder is in use.
    postlift::platform::FolderLock m_tempDirLock;
    std::atomic<bool> FFtpUse{false};
    std::atomic<bool> FCancelFlag{false};
    std::unique_ptr<TWorkerThread> FExecThread;
    std::unique_ptr<TWorkerThread> FUploadThread;
    std::string FToken;
    THostData FImap4Host;
    THostData FFtpHost;
    bool FFtpPassive = false;
    // The listing thread replaces the data in use while the upload thread or the user interface may read it.
    mutable std::mutex m_ftpTempMutex;
    THostData FFtpTempHost;
    bool FFtpTempPassive = false;
    bool FiModeConv = false;
    std::string FiModeAddress;
    TDateTime FiModeDate = 0;
    std::string FLabelRcv;
    std::string FLabelSnd;
    int32_t FRetryCount = 3;
    bool FGmailContactUse = false;
    int32_t FGmailContactMax = 0;
    int32_t FDataPlaceType = 0;
    bool FIncludeSkipFile = false;
    std::string FDataFolder;
    std::string FFtpDirectory;
    int32_t FBackupType = 0;
    std::string FBackupFolder;

    postlift::engine::Dispatcher& m_dispatcher;
};
