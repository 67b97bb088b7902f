#include "engine/postlift_class.h"

#include <algorithm>

#include "common/date_time_text.h"
#include "common/text_utils.h"
#include "engine/contact_data_thread.h"
#include "engine/file_list_thread.h"
#include "engine/label_thread.h"
#include "engine/settings_path.h"
#include "engine/upload_thread.h"
#include "platform/file_ops.h"
#include "platform/locked_folder.h"
#include "platform/temp_dir.h"

TPostliftClass::TPostliftClass(const std::filesystem::path& iniFileName, postlift::engine::Dispatcher& dispatcher)
    : FIniFileName(iniFileName.empty() ? DefaultIniFileName() : iniFileName), m_dispatcher(dispatcher) {
    CreateTempDirectory();
}

TPostliftClass::~TPostliftClass() {
    // Owners wait until both slots are empty; should one not, stop and join here rather than leave a thread
    // running on a destroyed engine.
    for (auto* slot : {&FExecThread, &FUploadThread}) {
        if (*slot) (*slot)->Terminate();
    }
    FExecThread.reset();
    FUploadThread.reset();
    FContactList.clear();
    FContactGroupList.clear();
    FEmlFilterList.clear();
    FEmlFileList.clear();
    FLabelList.clear();
    ClearTempDirectory(false);
}

namespace {

// "postlift_yyyymmdd_hhnnsszzz", perhaps with "_n": the names CreateTempDirectory gives, and no folder of the
// user's that merely begins the same way.
bool IsEngineTempFolderName(std::string_view name) {
    const auto digits = [&name](std::size_t at, std::size_t count) {
        return name.size() >= at + count &&
               std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at),
                           name.begin() + static_cast<std::ptrdiff_t>(at + count), [](char c) { return c >= '0' && c <= '9'; });
    };
    constexpr std::size_t kStampEnd = 27;  // "postlift_" 9, date 8, "_" 1, time 9
    if (!name.starts_with("postlift_") || !digits(9, 8) || name.size() < kStampEnd || name[17] != '_' ||
        !digits(18, 9)) {
        return false;
    }
    return name.size() == kStampEnd ||
           (name[kStampEnd] == '_' && name.size() > kStampEnd + 1 && digits(kStampEnd + 1, name.size() - kStampEnd - 1));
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
    FTempDir = postlift::platform::CreateLockedFolder(
                   parent, "postlift_" + postlift::common::FormatDateTime("yyyymmdd_hhnnsszzz", NowLocal()),
                   m_tempDirLock)
                   .string();
}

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

template <typename Thread>
void TPostliftClass::StartInSlot(std::unique_ptr<TWorkerThread>& slot) {
    if (slot) return;
    slot = std::make_unique<Thread>(*this);
    slot->Start();
}

void TPostliftClass::Execute_FileList() {
    FCancelFlag = false;
    FEmlFileList.clear();
    ClearTempDirectory(true);
    Start_GetImap4Label();
}

void TPostliftClass::Execute_FileUpload() {
    FCancelFlag = false;
    Start_EmlUpload();
}

void TPostliftClass::Start_GetImap4Label() { StartInSlot<TGetLabelThread>(FExecThread); }

void TPostliftClass::Start_EmlUpload() { StartInSlot<TPostliftUploadThread>(FUploadThread); }

void TPostliftClass::Start_GetContactData() { StartInSlot<TGetContactDataThread>(FExecThread); }

void TPostliftClass::Start_ListFile() { StartInSlot<TPostliftFileListThread>(FExecThread); }

bool TPostliftClass::Cancel(int32_t selectThread) {
    FCancelFlag = true;
    bool asked = false;
    if ((selectThread == 0 || selectThread == 1) && FExecThread) {
        FExecThread->Terminate();
        asked = true;
    }
    if ((selectThread == 0 || selectThread == 2) && FUploadThread) {
        FUploadThread->Terminate();
        asked = true;
    }
    return asked;
}

void TPostliftClass::PostThreadEnd(TWorkerThread& sender) {
    m_dispatcher.Post([this, thread = &sender] { DoThreadTerminate(thread); });
}

void TPostliftClass::DoThreadTerminate(TWorkerThread* sender) {
    std::unique_ptr<TWorkerThread> ended;
    if (FExecThread.get() == sender) ended = std::move(FExecThread);
    if (FUploadThread.get() == sender) ended = std::move(FUploadThread);
    if (!ended) return;
    ended->WaitFor();

    if (FCancelFlag) {
        WriteStatus("処理を中断しました", 5);
    } else if (dynamic_cast<TGetLabelThread*>(ended.get()) != nullptr) {
        if (ended->ThreadDone) {
            Start_GetContactData();
            return;
        }
    } else if (dynamic_cast<TGetContactDataThread*>(ended.get()) != nullptr) {
        if (ended->ThreadDone) {
            Start_ListFile();
            return;
        }
    } else if (dynamic_cast<TPostliftFileListThread*>(ended.get()) != nullptr) {
        if (ended->ThreadDone) return;  // the last OnFileData has told the owner
    } else if (dynamic_cast<TPostliftUploadThread*>(ended.get()) != nullptr) {
        if (OnEndOfExecute) OnEndOfExecute(*ended, ended->ThreadDone);
        return;
    }
    if (OnEndOfCancelThrad) OnEndOfCancelThrad(*ended);
}

void TPostliftClass::WriteStatus(const std::string& s, int32_t hideTimeSec) {
    if (OnInfoEvent) OnInfoEvent(*this, s, hideTimeSec);
}

void TPostliftClass::WriteLog(const std::string& s) {
    if (OnLogEvent) OnLogEvent(*this, s);
}

std::string TPostliftClass::DataPlace() const {
    if (FtpUse()) {
        const THostData host = FtpTempHost();
        // The configured directory supplies the "/" after the port.
        return "ftp://" + host.Host + ":" + std::to_string(host.Port) + FFtpDirectory;
    }
    std::string folder = FDataFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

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

postlift::net::FtpLogin TPostliftClass::PrepareFtpClient() const {
    return PrepareFtpClient(FtpTempHost(), FtpTempPassive());
}

postlift::net::FtpLogin TPostliftClass::PrepareFtpClient(const THostData& host, bool passive) {
    postlift::net::FtpLogin login;
    login.host = host.Host;
    // Port 0 is refused by the client; an out-of-range setting must not wrap round to another port.
    login.port = host.Port > 0 && host.Port <= 65535 ? static_cast<std::uint16_t>(host.Port) : 0;
    login.user = host.User;
    login.password = host.Pass;
    login.mode = passive ? postlift::net::FtpMode::Passive : postlift::net::FtpMode::Active;
    return login;
}

bool TPostliftClass::LabelListContains(const std::string& name) const {
    return std::any_of(FLabelList.begin(), FLabelList.end(),
                       [&](const std::string& label) { return SameTextAscii(label, name); });
}
