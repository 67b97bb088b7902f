#pragma once
// The transfer engine: every setting, the lists the passes fill, the temporary folder, and the two worker slots.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "engine/core/dispatcher.h"
#include "engine/core/run_context.h"
#include "engine/core/throttled_action.h"
#include "engine/core/worker_thread.h"
#include "platform/file_lock.h"

class TPostliftClass;

// Events. Unassigned ones are skipped. Every handler runs on the user-interface thread: the engine raises the
// workers' events through its dispatcher. The worker waits until the handler has run for the hand-overs and the
// FTP question; the texts, OnFileData and OnFileUploadState are posted.
using TDoLogEvent = std::function<void(TPostliftClass& sender, const std::string& s)>;
// hideSec: see postlift::engine::StatusHide.
using TDoInfoEvent = std::function<void(TPostliftClass& sender, const std::string& s, int32_t hideSec)>;
using TDoFileList = std::function<void(TWorkerThread& sender, TEmlFileList& emlFileList)>;
// The item list is about to be emptied and its items freed: a view drops its references to them first.
using TDoFileListClear = std::function<void(TPostliftClass& sender)>;
using TDoFileData = std::function<void(TWorkerThread& sender, TEmlFileItem& emlFileItem)>;
// stateIndex: 3 an attempt begins or its bytes move (doneSize of totalSize sent), 4 it succeeded, -1 it failed, -2 the
// target mailbox is not on the server.
using TDoFileUploadState = std::function<void(TWorkerThread& sender, TEmlFileItem& emlFileItem, int32_t stateIndex,
                                              int64_t doneSize, int64_t totalSize)>;
using TDoEndOfExecute = std::function<void(TWorkerThread& sender, bool threadDone)>;
using TDoEndOfCancelThrad = std::function<void(TWorkerThread& sender)>;
using TDoFtpConnectModal = std::function<void(std::string& host, std::string& user, std::string& pass, int32_t& port,
                                              bool& passive, bool& cancel)>;
// A worker has left its slot (after the events of its end, and after the next stage of the plan has started): what
// may be started now has changed.
using TDoSlotsChanged = std::function<void(TPostliftClass& sender)>;

class TPostliftClass final : public postlift::engine::RunContext {
public:
    // An empty iniFileName selects DefaultIniFileName(). The dispatcher must outlive the engine.
    // Creates the engine's private temporary folder.
    TPostliftClass(const std::filesystem::path& iniFileName, postlift::engine::Dispatcher& dispatcher);
    TPostliftClass(const TPostliftClass&) = delete;
    TPostliftClass& operator=(const TPostliftClass&) = delete;
    // User-interface thread. Stops what still runs: the handlers are dropped (their owner is going), both slots
    // are cancelled, and the dispatcher is run until the workers have ended, so that a worker waiting for the
    // user-interface thread is let go before it is joined. Then removes the temporary folder.
    ~TPostliftClass() override;

    // The engine's public methods below belong to the user-interface thread unless they say otherwise.

    // False when the settings file exists but cannot be read, or a write failed. LoadConfig also refuses, with
    // a status text, while a worker runs: the workers read the settings they were started with, but a reload
    // under a running listing would mix two sets of filters and mailboxes.
    [[nodiscard]] bool LoadConfig();
    [[nodiscard]] bool SaveConfig(bool tokenOnly);

    // A listing run: mailbox list, then filters and contacts, then the listing. Refused, with a status text and
    // nothing changed, while either slot is occupied: it replaces the items and the temporary folder.
    bool Execute_FileList();
    // An upload run over the current items. Refused, with a status text, while the upload slot is occupied or a
    // listing run has not yet handed over its list (OnFileList); from then on it may run beside the listing.
    bool Execute_FileUpload();
    // The mailbox-list stage alone (the names `postlift-cli labels` prints), refused as Execute_FileList is.
    bool Execute_MailboxList();
    // Each starts its stage and the rest of the listing run's plan after it (mailbox list, contacts, listing). Each
    // does nothing while its slot is occupied; the mailbox-list and contact stages also while an upload runs,
    // since they rewrite the lists it reads.
    void Start_GetImap4Label();
    void Start_GetContactData();
    void Start_ListFile();
    void Start_EmlUpload();
    // True when a thread was asked to stop.
    bool Cancel(ThreadSelection selectThread);

    // Any thread: the handler runs on the user-interface thread, at once when called there, else later (a worker
    // does not wait for it).
    void WriteStatus(const std::string& s, postlift::engine::StatusHide hide) override;
    void WriteLog(const std::string& s) override;

    // "ftp://host:port/directory" for an FTP source, else the data folder without a trailing "/"; of the live
    // settings, or (any thread) of a worker's.
    [[nodiscard]] std::string DataPlace() const { return DataPlace(FSettings); }
    [[nodiscard]] std::string DataPlace(const TEngineSettings& settings) const override;
    [[nodiscard]] const std::filesystem::path& IniFileName() const override { return FIniFileName; }
    // Any thread: set at construction, emptied only by the destructor.
    [[nodiscard]] const std::string& TempDirectory() const override { return FTempDir; }
    [[nodiscard]] bool EnabledListThread() const { return FExecThread != nullptr; }
    [[nodiscard]] bool EnabledUploadThread() const { return FUploadThread != nullptr; }

    // User-interface thread. What the stages of the last listing run handed over: the items (which its listing
    // and an upload prepare and send in place while they run), the server's mailboxes, the filters and contacts.
    TEmlFileList& EmlFileList() { return FEmlFileList; }
    [[nodiscard]] const postlift::engine::ServerMailboxes& Mailboxes() const { return *m_mailboxes; }
    [[nodiscard]] const postlift::engine::FiltersAndContacts& FiltersAndContactLists() const {
        return *m_filtersAndContacts;
    }

    // The live settings, as loaded or edited. A worker copies them when it is started.
    [[nodiscard]] const TEngineSettings& Settings() const { return FSettings; }
    // User-interface thread. What an upload pass runs with: the live settings, but where the items came from and
    // what becomes of their files as the listing that made them had it.
    [[nodiscard]] TEngineSettings UploadSettings() const;
    const std::string& Token() const { return FSettings.Token; }
    void SetToken(std::string value) { FSettings.Token = std::move(value); }
    bool iModeConv() const { return FSettings.iModeConv; }
    void SetiModeConv(bool value) { FSettings.iModeConv = value; }
    const std::string& iModeAddress() const { return FSettings.iModeAddress; }
    void AssigniModeAddress(std::string value) { FSettings.iModeAddress = std::move(value); }
    TDateTime iModeDate() const { return FSettings.iModeDate; }
    void SetiModeDate(TDateTime value) { FSettings.iModeDate = value; }
    // A listing of every mail file, for a check of the server (see TEngineSettings::ListEveryFile).
    void SetListEveryFile(bool value) { FSettings.ListEveryFile = value; }
    // The wait before a retry, per attempt made (see TEngineSettings::RetryPause).
    void SetRetryPause(std::chrono::milliseconds value) { FSettings.RetryPause = value; }
    const std::string& LabelRcv() const { return FSettings.LabelRcv; }
    void SetLabelRcv(std::string value) { FSettings.LabelRcv = std::move(value); }
    const std::string& LabelSnd() const { return FSettings.LabelSnd; }
    void SetLabelSnd(std::string value) { FSettings.LabelSnd = std::move(value); }
    int32_t RetryCount() const { return FSettings.RetryCount; }
    // Attempts per item, held within the range of the settings key (as is each number set below).
    void SetRetryCount(int32_t value) { FSettings.RetryCount = Accepted("EmlSend", "RetryCount", value); }
    int32_t Pipeline() const { return FSettings.Pipeline; }
    // Messages in flight on the upload connection.
    void SetPipeline(int32_t value) { FSettings.Pipeline = Accepted("EmlSend", "Pipeline", value); }
    int32_t Connections() const { return FSettings.Connections; }
    // Upload connections; more than one only with a pipeline; 0: as many as the work left pays for.
    void SetConnections(int32_t value) { FSettings.Connections = Accepted("EmlSend", "Connections", value); }
    int32_t LimitWait() const { return FSettings.LimitWait; }
    // Seconds to wait after the server's limit ended a pass before going on (0: stop there).
    void SetLimitWait(int32_t value) { FSettings.LimitWait = Accepted("EmlSend", "LimitWait", value); }
    bool GmailContactUse() const { return FSettings.GmailContactUse; }
    void SetGmailContactUse(bool value) { FSettings.GmailContactUse = value; }
    int32_t GmailContactMax() const { return FSettings.GmailContactMax; }
    void SetGmailContactMax(int32_t value) { FSettings.GmailContactMax = Accepted("ContactList", "Max", value); }
    int32_t DataPlaceType() const { return FSettings.DataPlaceType; }
    void SetDataPlaceType(int32_t value) { FSettings.DataPlaceType = value; }
    bool IncludeSkipFile() const { return FSettings.IncludeSkipFile; }
    void SetIncludeSkipFile(bool value) { FSettings.IncludeSkipFile = value; }
    const std::string& DataFolder() const { return FSettings.DataFolder; }
    void SetDataFolder(std::string value) { FSettings.DataFolder = std::move(value); }
    // The service of the IMAP settings (postlift::engine::Provider's code).
    int32_t Provider() const { return FSettings.Provider; }
    void SetProvider(int32_t value) { FSettings.Provider = Accepted("Imap4", "Provider", value); }
    THostData Imap4Host() const { return FSettings.Imap4Host; }
    void SetImap4Host(const THostData& value) { FSettings.Imap4Host = value; }
    THostData FtpHost() const { return FSettings.FtpHost; }
    void SetFtpHost(const THostData& value) { FSettings.FtpHost = value; }
    bool FtpPassive() const { return FSettings.FtpPassive; }
    void SetFtpPassive(bool value) { FSettings.FtpPassive = value; }
    const std::string& FtpDirectory() const { return FSettings.FtpDirectory; }
    void SetFtpDirectory(std::string value) { FSettings.FtpDirectory = std::move(value); }
    int32_t BackupType() const { return FSettings.BackupType; }
    void SetBackupType(int32_t value) { FSettings.BackupType = value; }
    const std::string& BackupFolder() const { return FSettings.BackupFolder; }
    void SetBackupFolder(std::string value) { FSettings.BackupFolder = std::move(value); }
    // Any thread. True while the current listing takes its files from the FTP server (set by the listing thread).
    [[nodiscard]] bool FtpUse() const override { return FFtpUse.load(); }
    void SetFtpUse(bool value) override { FFtpUse.store(value); }
    // Any thread. The FTP connection data in use: the stored settings until a connection made through the
    // connection dialog replaces them; reset whenever the settings are loaded or saved. Never written to the file.
    [[nodiscard]] THostData FtpTempHost() const override;
    [[nodiscard]] bool FtpTempPassive() const override;
    void SetFtpTempConnection(const THostData& host, bool passive) override;
    // Any thread. Why the last IMAP connection a worker tried failed (kind None when none has), for a front end
    // that explains the failure beyond the status texts.
    [[nodiscard]] postlift::engine::ConnectionFailure LastConnectionFailure() const;
    void NoteConnectionFailure(postlift::engine::ConnectionFailure failure) override;
    void NoteServerLimit(std::string words) override;
    // User-interface thread: what the server said when the last upload pass ended at its limit; empty when it did
    // not.
    [[nodiscard]] std::string LastServerLimit() const;
    // A front end can ask for the last unreadable progress file afterwards (an empty file when none was).
    void ReportUnreadableProgressFile(const std::string& prefix,
                                      postlift::engine::ProgressFileProblem problem) override;
    [[nodiscard]] postlift::engine::ProgressFileProblem LastProgressFileProblem() const;
    void MarkReady(TEmlFileItem& item) override;
    [[nodiscard]] bool WaitForReady(const TEmlFileItem& item, std::chrono::milliseconds limit,
                                    const std::function<bool()>& stopped) override;

    // Set and read on the user-interface thread.
    TDoLogEvent OnLogEvent;
    TDoInfoEvent OnInfoEvent;
    TDoFileListClear OnFileListClear;
    TDoFileList OnFileList;
    TDoFileData OnFileData;
    TDoFileUploadState OnFileUploadState;
    TDoEndOfExecute OnEndOfExecute;
    TDoEndOfCancelThrad OnEndOfCancelThrad;
    TDoFtpConnectModal OnFtpConnectModal;
    TDoSlotsChanged OnSlotsChanged;

    // For the worker threads (see RunContext); from the user-interface thread they run at once. The hand-overs
    // of the mailboxes and the filters and contacts are also how a front end or a test gives the later stages
    // lists of its own.
    void HandOverFileList(TWorkerThread& sender, TEmlFileList items) override;
    void RaiseFileData(TWorkerThread& sender, TEmlFileItem& item) override;
    void RaiseFileUploadState(TWorkerThread& sender, TEmlFileItem& item, postlift::engine::UploadState state,
                              int64_t doneSize, int64_t totalSize) override;
    [[nodiscard]] postlift::engine::FtpConnectAnswer RaiseFtpConnectModal(THostData& host, bool& passive) override;
    void HandOverMailboxes(postlift::engine::ServerMailboxes mailboxes) override;
    void HandOverFiltersAndContacts(postlift::engine::FiltersAndContacts found) override;
    void PostCancel() override;
    void PostThreadEnd(TWorkerThread& sender) override;

private:
    // User-interface thread: empties the slot, joins the thread and starts the next stage of the plan.
    void DoThreadTerminate(TWorkerThread* sender);
    // The events of a worker's end: the next stage of the plan, or the end of the run.
    void EndThread(TWorkerThread& ended);
    // Starts a stage in its slot; the plan stays as it is.
    void StartStage(EngineStage stage);
    // Refused, with the status text, while either slot is occupied.
    [[nodiscard]] bool MayStartListingRun();
    void StartInSlot(std::unique_ptr<TWorkerThread>& slot, const std::function<std::unique_ptr<TWorkerThread>()>& make);
    // On the user-interface thread now, or posted there from another thread.
    void RunOrPost(std::function<void()> work);
    // Posts work for this engine that is skipped when the engine has been destroyed before it runs.
    void PostToSelf(std::function<void()> work);
    // Runs work on the user-interface thread after what was posted before it, and returns when it has run (the
    // dispatcher's Call).
    void CallOnOwner(const std::function<void()>& work);
    // A task on the user-interface thread that runs what is posted.
    void WakeOwner();
    // User-interface thread: the posted work, in the order it was posted, until the queue is empty or the engine
    // (alive) is gone.
    void RunPosted(const std::weak_ptr<int>& alive);
    [[nodiscard]] bool MayStartUpload() const;
    void Refuse(const char* text);
    // A number as the settings key takes it.
    [[nodiscard]] static int32_t Accepted(std::string_view section, std::string_view key, int32_t value);
    // Debug builds: the method belongs to the user-interface thread.
    void AssertOwnerThread() const;
    void CreateTempDirectory();
    void ClearTempDirectory(bool keepFolder);

    std::filesystem::path FIniFileName;
    TEmlFileList FEmlFileList;
    // Replaced whole by each hand-over; a running stage holds the ones it was started with.
    std::shared_ptr<const postlift::engine::ServerMailboxes> m_mailboxes =
        std::make_shared<const postlift::engine::ServerMailboxes>();
    std::shared_ptr<const postlift::engine::FiltersAndContacts> m_filtersAndContacts =
        std::make_shared<const postlift::engine::FiltersAndContacts>();
    std::string FTempDir;
    // Held while FTempDir exists: tells other engines that the folder is in use.
    postlift::platform::FolderLock m_tempDirLock;
    std::atomic<bool> FFtpUse{false};
    std::atomic<bool> FCancelFlag{false};
    std::unique_ptr<TWorkerThread> FExecThread;
    // The preparation stages still to run after the one in FExecThread, in order; user-interface thread only.
    std::deque<EngineStage> m_plan;
    std::unique_ptr<TWorkerThread> FUploadThread;
    // The listing thread that has handed over its item list; user-interface thread only.
    const TWorkerThread* m_listHandedOverBy = nullptr;
    // The settings of the listing that made the item list, from its hand-over until the next listing.
    std::optional<TEngineSettings> m_listingSettings;
    TEngineSettings FSettings;
    // The listing thread replaces the data in use while the upload thread or the user interface may read it.
    mutable std::mutex m_ftpTempMutex;
    THostData FFtpTempHost;
    bool FFtpTempPassive = false;
    mutable std::mutex m_failureMutex;
    postlift::engine::ConnectionFailure m_connectionFailure;
    postlift::engine::ProgressFileProblem m_progressFileProblem;
    std::string m_serverLimit;
    // MarkReady and Cancel wake WaitForReady.
    std::mutex m_readyMutex;
    std::condition_variable m_itemReady;

    postlift::engine::Dispatcher& m_dispatcher;
    // Work posted from the workers and not run yet; a task of the dispatcher runs it while it is not empty.
    std::mutex m_postedMutex;
    std::deque<std::function<void()>> m_posted;
    // A task that runs the queue is on its way.
    bool m_wakePending = false;
    // Expires when the engine goes; posted work checks it on the user-interface thread before it touches the engine.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // What the wakes take along, copied from any thread (m_alive itself is reset by the owner).
    const std::weak_ptr<int> m_aliveWatch = m_alive;
    // The workers' posts wake the owner at most every few milliseconds. Last, so it goes first: a wake it still
    // sends reaches the fields above.
    postlift::engine::ThrottledAction m_ownerWake{std::chrono::milliseconds(4), [this] { WakeOwner(); }};
};
