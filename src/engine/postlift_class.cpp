#include "engine/postlift_class.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/date_time_text.h"
#include "common/text_utils.h"
#include "engine/contacts/contact_data_thread.h"
#include "engine/listing/file_list_thread.h"
#include "engine/listing/label_thread.h"
#include "engine/listing/labelling.h"
#include "engine/progress/progress_files.h"
#include "engine/settings_keys.h"
#include "engine/settings_path.h"
#include "engine/upload/upload_thread.h"
#include "platform/file_ops.h"
#include "platform/locked_folder.h"
#include "platform/temp_dir.h"

using postlift::engine::StatusHide;

TPostliftClass::TPostliftClass(const std::filesystem::path& iniFileName, postlift::engine::Dispatcher& dispatcher)
    : FIniFileName(iniFileName.empty() ? DefaultIniFileName() : iniFileName), m_dispatcher(dispatcher) {
    CreateTempDirectory();
}

TPostliftClass::~TPostliftClass() {
    AssertOwnerThread();
    // The owner is being destroyed: none of its handlers may run from here on, not even for the ends below.
    OnLogEvent = nullptr;
    OnInfoEvent = nullptr;
    OnFileListClear = nullptr;
    OnFileList = nullptr;
    OnFileData = nullptr;
    OnFileUploadState = nullptr;
    OnEndOfExecute = nullptr;
    OnEndOfCancelThrad = nullptr;
    OnFtpConnectModal = nullptr;
    OnSlotsChanged = nullptr;
    // A worker may be waiting for this thread (an event, the contact lists): joining it without running the
    // queue would never return. DoThreadTerminate empties the slots; after a cancel it starts nothing new.
    if (Cancel(ThreadSelection::Both)) m_dispatcher.RunUntil([this] { return !FExecThread && !FUploadThread; });
    m_alive.reset();
    FEmlFileList.clear();
    ClearTempDirectory(false);
}

namespace {

// "postlift_yyyymmdd_hhnnsszzz", perhaps with "_n": the names CreateTempDirectory gives, and no folder of the
// user's that merely begins the same way.
bool IsEngineTempFolderName(std::string_view name) {
    const auto digits = [&name](std::size_t at, std::size_t count) {
        return name.size() >= at + count && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at),
                                                        name.begin() + static_cast<std::ptrdiff_t>(at + count),
                                                        [](char c) { return c >= '0' && c <= '9'; });
    };
    constexpr std::size_t kStampEnd = 27;  // "postlift_" 9, date 8, "_" 1, time 9
    if (!name.starts_with("postlift_") || !digits(9, 8) || name.size() < kStampEnd || name[17] != '_' ||
        !digits(18, 9)) {
        return false;
    }
    return name.size() == kStampEnd || (name[kStampEnd] == '_' && name.size() > kStampEnd + 1 &&
                                        digits(kStampEnd + 1, name.size() - kStampEnd - 1));
}

}  // namespace

void TPostliftClass::CreateTempDirectory() {
    // Private (0700): other users of a shared temporary folder can neither read the downloaded mail nor plant
    // files in it. Locked for the engine's life, so that another engine's start-up sweep leaves it alone and
    // removes only the folders of engines that died.
    const std::filesystem::path parent = GetTempDirectory();
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    postlift::platform::RemoveAbandonedFolders(parent, IsEngineTempFolderName);
    FTempDir =
        postlift::platform::CreateLockedFolder(
            parent, "postlift_" + postlift::common::FormatDateTime("yyyymmdd_hhnnsszzz", NowLocal()), m_tempDirLock)
            .string();
}

// With keepFolder the engine goes on using the same folder under the same lock. Without it the
// lock is released last, so the folder stays marked as in use until its deletion has been tried.
void TPostliftClass::ClearTempDirectory(bool keepFolder) {
    std::error_code error;
    if (!FTempDir.empty() && std::filesystem::is_directory(FTempDir, error)) {
        (void)DeleteFolderTree(FTempDir, keepFolder);
    }
    if (!keepFolder) {
        FTempDir.clear();
        m_tempDirLock.Release();
    }
}

void TPostliftClass::AssertOwnerThread() const {
#if defined(POSTLIFT_THREAD_CHECKS) || !defined(NDEBUG)
    if (!m_dispatcher.OnOwnerThread()) {
        std::fputs("postlift: an engine method of the user-interface thread was called on another thread\n", stderr);
        std::abort();
    }
#endif
}

int32_t TPostliftClass::Accepted(std::string_view section, std::string_view key, int32_t value) {
    return postlift::engine::SettingsKeyOf(section, key).Accepted(value);
}

void TPostliftClass::Refuse(const char* text) { WriteStatus(text, StatusHide::After(std::chrono::seconds(5))); }

void TPostliftClass::StartInSlot(std::unique_ptr<TWorkerThread>& slot,
                                 const std::function<std::unique_ptr<TWorkerThread>()>& make) {
    AssertOwnerThread();
    if (slot) return;
    slot = make();
    if (!slot->Start()) {
        // The run ends as if the thread had failed at once; its end handler frees the slot.
        WriteStatus("処理を開始できませんでした(スレッドを作成できません)", StatusHide::UntilNext());
        PostThreadEnd(*slot);
    }
}

bool TPostliftClass::MayStartUpload() const {
    // The upload reads the items, the mailbox list and the filters' results: only once the listing has handed
    // its list over may the two run side by side.
    return !FUploadThread && (!FExecThread || FExecThread.get() == m_listHandedOverBy);
}

bool TPostliftClass::MayStartListingRun() {
    AssertOwnerThread();
    if (FExecThread || FUploadThread) {
        Refuse("処理中のため一覧を取得できません");
        return false;
    }
    return true;
}

bool TPostliftClass::Execute_MailboxList() {
    if (!MayStartListingRun()) return false;
    FCancelFlag = false;
    m_plan.clear();
    StartStage(EngineStage::MailboxList);
    return true;
}

bool TPostliftClass::Execute_FileList() {
    if (!MayStartListingRun()) return false;
    FCancelFlag = false;
    if (OnFileListClear) OnFileListClear(*this);
    FEmlFileList.clear();
    m_listingSettings.reset();
    ClearTempDirectory(true);
    Start_GetImap4Label();
    return true;
}

bool TPostliftClass::Execute_FileUpload() {
    AssertOwnerThread();
    if (!MayStartUpload()) {
        Refuse("処理中のためアップロードを開始できません");
        return false;
    }
    FCancelFlag = false;
    NoteServerLimit({});
    Start_EmlUpload();
    return true;
}

void TPostliftClass::StartStage(EngineStage stage) {
    // The preparation stages replace what an upload reads: none of them starts beside one.
    switch (stage) {
        case EngineStage::MailboxList:
            if (!FUploadThread) {
                StartInSlot(FExecThread, [this] { return std::make_unique<TGetLabelThread>(*this, FSettings); });
            }
            break;
        case EngineStage::Contacts:
            if (!FUploadThread) {
                StartInSlot(FExecThread, [this] { return std::make_unique<TGetContactDataThread>(*this, FSettings); });
            }
            break;
        case EngineStage::Listing:
            if (!FUploadThread) {
                StartInSlot(FExecThread, [this] {
                    return std::make_unique<TPostliftFileListThread>(
                        *this, FSettings, postlift::engine::Labelling(FSettings, m_mailboxes, m_filtersAndContacts));
                });
            }
            break;
        case EngineStage::Upload:
            StartInSlot(FUploadThread, [this] {
                return std::make_unique<TPostliftUploadThread>(*this, UploadSettings(), FEmlFileList, m_mailboxes);
            });
            break;
    }
}

void TPostliftClass::Start_GetImap4Label() {
    if (FExecThread) return;
    m_plan = {EngineStage::Contacts, EngineStage::Listing};
    StartStage(EngineStage::MailboxList);
}

void TPostliftClass::Start_EmlUpload() { StartStage(EngineStage::Upload); }

void TPostliftClass::Start_GetContactData() {
    if (FExecThread) return;
    m_plan = {EngineStage::Listing};
    StartStage(EngineStage::Contacts);
}

void TPostliftClass::Start_ListFile() {
    if (FExecThread) return;
    m_plan.clear();
    StartStage(EngineStage::Listing);
}

bool TPostliftClass::Cancel(ThreadSelection selectThread) {
    AssertOwnerThread();
    FCancelFlag = true;
    bool asked = false;
    if (selectThread != ThreadSelection::Upload && FExecThread) {
        FExecThread->Terminate();
        asked = true;
    }
    if (selectThread != ThreadSelection::Preparation && FUploadThread) {
        FUploadThread->Terminate();
        asked = true;
    }
    // Through the lock: a WaitForReady between its check and its wait cannot miss the request.
    { const std::lock_guard lock(m_readyMutex); }
    m_itemReady.notify_all();
    return asked;
}

void TPostliftClass::MarkReady(TEmlFileItem& item) {
    {
        const std::lock_guard lock(m_readyMutex);
        item.SetStandby(true);
    }
    m_itemReady.notify_all();
}

bool TPostliftClass::WaitForReady(const TEmlFileItem& item, std::chrono::milliseconds limit,
                                  const std::function<bool()>& stopped) {
    std::unique_lock lock(m_readyMutex);
    return m_itemReady.wait_for(lock, limit, [&] { return item.Standby() || stopped(); });
}

void TPostliftClass::PostToSelf(std::function<void()> work) {
    // Queued here and drained by a dispatched task: a worker that posts faster than the owner runs its posts wakes
    // it once per batch, and at most once every few milliseconds, not once per post.
    bool wake = false;
    {
        const std::lock_guard lock(m_postedMutex);
        m_posted.push_back(std::move(work));
        wake = !std::exchange(m_wakePending, true);
    }
    if (wake) m_ownerWake.Request();
}

void TPostliftClass::WakeOwner() {
    m_dispatcher.Post([alive = m_aliveWatch, this] {
        if (!alive.lock()) return;
        {
            const std::lock_guard lock(m_postedMutex);
            m_wakePending = false;
        }
        RunPosted(alive);
    });
}

void TPostliftClass::CallOnOwner(const std::function<void()>& work) {
    // What was posted before runs first: the posts wait in this engine's queue, not in the dispatcher's.
    m_dispatcher.Call([this, &work] {
        RunPosted(m_alive);
        work();
    });
}

void TPostliftClass::RunPosted(const std::weak_ptr<int>& alive) {
    // One at a time from the front, in order. Work that runs a nested event loop (a dialog) or destroys the engine
    // still has the rest run: a wake stays queued while anything waits.
    for (;;) {
        std::function<void()> work;
        bool wake = false;
        {
            const std::lock_guard lock(m_postedMutex);
            if (m_posted.empty()) return;
            work = std::move(m_posted.front());
            m_posted.pop_front();
            wake = !m_posted.empty() && !std::exchange(m_wakePending, true);
        }
        if (wake) WakeOwner();
        work();
        if (alive.expired()) return;
    }
}

void TPostliftClass::PostCancel() {
    PostToSelf([this] { Cancel(ThreadSelection::Both); });
}

// The bare pointer holds because the slot owns the thread until DoThreadTerminate has taken it
// out.
void TPostliftClass::PostThreadEnd(TWorkerThread& sender) {
    PostToSelf([this, thread = &sender] { DoThreadTerminate(thread); });
}

TEngineSettings TPostliftClass::UploadSettings() const {
    AssertOwnerThread();
    TEngineSettings settings = FSettings;
    if (!m_listingSettings) return settings;
    const TEngineSettings& listed = *m_listingSettings;
    settings.DataPlaceType = listed.DataPlaceType;
    settings.DataFolder = listed.DataFolder;
    settings.FtpHost = listed.FtpHost;
    settings.FtpPassive = listed.FtpPassive;
    settings.FtpDirectory = listed.FtpDirectory;
    settings.BackupType = listed.BackupType;
    settings.BackupFolder = listed.BackupFolder;
    return settings;
}

void TPostliftClass::HandOverFileList(TWorkerThread& sender, TEmlFileList items) {
    CallOnOwner([&] {
        // A listing started by itself replaces the items of the last one: the view lets go of them first.
        if (!FEmlFileList.empty() && OnFileListClear) OnFileListClear(*this);
        FEmlFileList = std::move(items);
        m_listHandedOverBy = &sender;
        m_listingSettings = sender.Settings();
        if (OnFileList) OnFileList(sender, FEmlFileList);
    });
}

void TPostliftClass::HandOverMailboxes(postlift::engine::ServerMailboxes mailboxes) {
    CallOnOwner([&] { m_mailboxes = std::make_shared<const postlift::engine::ServerMailboxes>(std::move(mailboxes)); });
}

void TPostliftClass::HandOverFiltersAndContacts(postlift::engine::FiltersAndContacts found) {
    CallOnOwner(
        [&] { m_filtersAndContacts = std::make_shared<const postlift::engine::FiltersAndContacts>(std::move(found)); });
}

void TPostliftClass::RaiseFileData(TWorkerThread& sender, TEmlFileItem& item) {
    // The item outlives the event: the list is replaced only on this thread, after the thread's posts have run.
    RunOrPost([this, sender = &sender, item = &item] {
        if (OnFileData) OnFileData(*sender, *item);
    });
}

void TPostliftClass::RaiseFileUploadState(TWorkerThread& sender, TEmlFileItem& item,
                                          postlift::engine::UploadState state, int64_t doneSize, int64_t totalSize) {
    RunOrPost([this, sender = &sender, item = &item, state, doneSize, totalSize] {
        if (OnFileUploadState) OnFileUploadState(*sender, *item, StateIndex(state), doneSize, totalSize);
    });
}

postlift::engine::FtpConnectAnswer TPostliftClass::RaiseFtpConnectModal(THostData& host, bool& passive) {
    using postlift::engine::FtpConnectAnswer;
    auto answer = FtpConnectAnswer::NoDialog;
    CallOnOwner([&] {
        if (!OnFtpConnectModal) return;
        bool cancel = false;
        OnFtpConnectModal(host.Host, host.User, host.Pass, host.Port, passive, cancel);
        answer = cancel ? FtpConnectAnswer::Cancelled : FtpConnectAnswer::Confirmed;
    });
    return answer;
}

void TPostliftClass::DoThreadTerminate(TWorkerThread* sender) {
    AssertOwnerThread();
    std::unique_ptr<TWorkerThread> ended;
    if (FExecThread.get() == sender) ended = std::move(FExecThread);
    if (FUploadThread.get() == sender) ended = std::move(FUploadThread);
    if (!ended) return;
    ended->WaitFor();
    if (m_listHandedOverBy == sender) m_listHandedOverBy = nullptr;
    EndThread(*ended);
    if (OnSlotsChanged) OnSlotsChanged(*this);
}

void TPostliftClass::EndThread(TWorkerThread& ended) {
    if (FCancelFlag) {
        m_plan.clear();
        WriteStatus("処理を中断しました", StatusHide::After(std::chrono::seconds(5)));
    } else if (ended.Stage() == EngineStage::Upload) {
        if (OnEndOfExecute) OnEndOfExecute(ended, ended.ThreadDone);
        return;
    } else if (ended.ThreadDone) {
        // A finished stage hands over to the next one of the plan; the end of the plan has told the owner already
        // (the listing's last OnFileData, the mailbox list's names).
        if (!m_plan.empty()) {
            const EngineStage next = m_plan.front();
            m_plan.pop_front();
            StartStage(next);
        }
        return;
    } else {
        m_plan.clear();
    }
    if (OnEndOfCancelThrad) OnEndOfCancelThrad(ended);
}

void TPostliftClass::WriteStatus(const std::string& s, StatusHide hide) {
    RunOrPost([this, s, hide] {
        if (OnInfoEvent) OnInfoEvent(*this, s, hide.Seconds());
    });
}

void TPostliftClass::WriteLog(const std::string& s) {
    RunOrPost([this, s] {
        if (OnLogEvent) OnLogEvent(*this, s);
    });
}

void TPostliftClass::RunOrPost(std::function<void()> work) {
    // A worker goes on at once: its speed is not tied to painting. The dispatcher keeps the order of posts and
    // calls, so a text still comes before the event the worker raises after it.
    if (m_dispatcher.OnOwnerThread()) {
        work();
    } else {
        PostToSelf(std::move(work));
    }
}

std::string TPostliftClass::DataPlace(const TEngineSettings& settings) const {
    if (FtpUse()) {
        const THostData host = FtpTempHost();
        // The configured directory supplies the "/" after the port.
        return "ftp://" + host.Host + ":" + std::to_string(host.Port) + settings.FtpDirectory;
    }
    // "/data/mail//" becomes "/data/mail"; the size test keeps a lone "/" as the root.
    std::string folder = settings.DataFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// original.
THostData TPostliftClass::FtpTempHost() const {
    const std::lock_guard lock(m_ftpTempMutex);
    return FFtpTempHost;
}

bool TPostliftClass::FtpTempPassive() const {
    const std::lock_guard lock(m_ftpTempMutex);
    return FFtpTempPassive;
}

void TPostliftClass::SetFtpTempConnection(const THostData& host, bool passive) {
    const std::lock_guard lock(m_ftpTempMutex);
    FFtpTempHost = host;
    FFtpTempPassive = passive;
}

postlift::engine::ConnectionFailure TPostliftClass::LastConnectionFailure() const {
    const std::lock_guard lock(m_failureMutex);
    return m_connectionFailure;
}

void TPostliftClass::NoteConnectionFailure(postlift::engine::ConnectionFailure failure) {
    const std::lock_guard lock(m_failureMutex);
    m_connectionFailure = std::move(failure);
}

void TPostliftClass::ReportUnreadableProgressFile(const std::string& prefix,
                                                  postlift::engine::ProgressFileProblem problem) {
    const std::string quoted = "\"" + problem.file.string() + "\"";
    WriteStatus(prefix + quoted + " を読み込めませんでした", StatusHide::UntilNext());
    WriteStatus(prefix + quoted + " is not a progress file this program can use: " + problem.problem + "; " +
                    postlift::engine::ProgressFileWayOut(problem.file),
                StatusHide::HistoryOnly());
    const std::lock_guard lock(m_failureMutex);
    m_progressFileProblem = std::move(problem);
}

void TPostliftClass::NoteServerLimit(std::string words) {
    const std::lock_guard lock(m_failureMutex);
    m_serverLimit = std::move(words);
}

std::string TPostliftClass::LastServerLimit() const {
    const std::lock_guard lock(m_failureMutex);
    return m_serverLimit;
}

postlift::engine::ProgressFileProblem TPostliftClass::LastProgressFileProblem() const {
    const std::lock_guard lock(m_failureMutex);
    return m_progressFileProblem;
}
