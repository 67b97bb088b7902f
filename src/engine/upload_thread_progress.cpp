// The upload pass's records of its progress: the source lock, the progress files and what runs that died left.
#include <algorithm>
#include <filesystem>
#include <string>

#include "common/text_utils.h"
#include "engine/imap_connection.h"
#include "engine/postlift_class.h"
#include "engine/stale_files.h"
#include "engine/upload_thread.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"

namespace {

constexpr char kUploadPrefix[] = "アップロード - ";

// What names an FTP source, the same whichever settings file a run uses.
std::string FtpSourceKey(const TPostliftClass& engine, const std::string& directory) {
    const THostData host = engine.FtpTempHost();
    std::string name = host.Host;
    for (char& c : name) c = static_cast<char>(postlift::common::ToLowerAscii(static_cast<unsigned char>(c)));
    return "ftp://" + name + ":" + std::to_string(host.Port) + "/" + directory;
}

}  // namespace

bool TPostliftUploadThread::PrepareSource() {
    // Without items nothing is sent or recorded: the pass only connects and logs in.
    const bool hasItems = !FPostliftClass.EmlFileList().empty();
    // Locked before the FTP progress files are fetched: copies fetched while another run still writes them
    // would be stored back over its records.
    if (hasItems && !LockSource()) return false;
    if (FPostliftClass.FtpUse() && !OpenFtp()) return false;
    if (!hasItems) return true;
    RemoveStaleFiles();
    return ReadStartingProgress();
}

bool TPostliftUploadThread::LockSource() {
    auto& engine = FPostliftClass;
    // A folder is locked itself, so that runs whose lock folders differ (another $XDG_RUNTIME_DIR) exclude each
    // other too.
    const auto result = engine.FtpUse() ? m_ftpSourceLock.TryAcquire(postlift::platform::FileLock::NameFor(
                                              "source", FtpSourceKey(engine, FSettings.FtpDirectory)))
                                        : m_folderLock.TryAcquire(FSettings.DataFolder);
    if (result == postlift::platform::FileLock::TryResult::Held) return true;
    if (result == postlift::platform::FileLock::TryResult::Busy) {
        engine.WriteStatus(std::string(kUploadPrefix) + "別のアップロードが同じ場所を処理中です", 0);
        engine.WriteStatus(kUploadPrefix + engine.DataPlace(FSettings) + " is being uploaded by another run", -1);
    } else if (engine.FtpUse()) {
        engine.WriteStatus(std::string(kUploadPrefix) + "ロックを作成できませんでした", 0);
        engine.WriteStatus(std::string(kUploadPrefix) +
                               "the private lock folder (postlift in $XDG_RUNTIME_DIR, else postlift-UID in the "
                               "temporary folder) cannot be created, or is not a folder of this user's that only "
                               "this user may use",
                           -1);
    } else {
        // The listing found the folder; it has gone or cannot be opened since.
        engine.WriteStatus(std::string(kUploadPrefix) + "フォルダが見つかりません", 0);
    }
    return false;
}

void TPostliftUploadThread::RemoveStaleFiles() {
    auto& engine = FPostliftClass;
    const auto stop = StopCheck();
    // The downloaded copies of an FTP source lie in this run's own new temporary folder.
    if (!FIdFtp) postlift::engine::RemoveStaleProgressTempFiles(FSettings.DataFolder, stop);
    (void)postlift::platform::RemoveStaleTempFiles(engine.IniFileName(), stop);
    if (FSettings.BackupType == kCopy || FSettings.BackupType == kMove) {
        postlift::engine::RemoveStaleBackupCopies(FSettings.BackupFolder, stop);
    }
}

bool TPostliftUploadThread::ReadStartingProgress() {
    if (postlift::engine::ReadUploadMarkFile(MarkFile(), m_startingMark)) {
        // An unreadable skip list only means that nothing is taken off it.
        (void)postlift::engine::ReadSkipList(SkipFile(), m_startingSkipList);
        return true;
    }
    FPostliftClass.WriteStatus(std::string(kUploadPrefix) + "\"" + MarkFile().string() + "\" を読み込めませんでした", 0);
    return false;
}

postlift::engine::AppendedCheck TPostliftUploadThread::FindOnServer(postlift::engine::ImapConnection& connection,
                                                                     TEmlFileItem& item) {
    using postlift::engine::AppendedCheck;
    const std::string& name = item.SrcFileName();
    // Looked for on the server: a name in flight when a run died, and a name that a run which ended after this
    // list was made has moved the mark past (it may have sent it, or it may never have seen the file).
    const auto& inFlight = m_startingMark.inFlight;
    const bool passedByAnotherRun = postlift::engine::IsCoveredByMark(name, m_startingMark.mark) &&
                                    !postlift::engine::SkipListContains(m_startingSkipList, name);
    if (!passedByAnotherRun && std::find(inFlight.begin(), inFlight.end(), name) == inFlight.end()) {
        return AppendedCheck::Absent;
    }
    if (item.Messages().empty()) {
        return postlift::engine::FindAppendedMessage(connection.Client(), item.LabelName(), item.UploadFileName());
    }
    // A file of several messages cut off half way: each one found counts as sent, the rest go out.
    bool all = true;
    for (auto& message : item.Messages()) {
        if (message.UploadDone) continue;
        const auto found = postlift::engine::FindAppendedMessage(connection.Client(), message.LabelName,
                                                                 message.UploadFileName);
        if (found == AppendedCheck::Disconnected) return found;
        message.UploadDone = found == AppendedCheck::Present;
        all = all && message.UploadDone;
    }
    return all ? AppendedCheck::Present : AppendedCheck::Absent;
}

void TPostliftUploadThread::TakeAsUploaded(TEmlFileItem& item) {
    const std::string quoted = "\"" + item.SrcFileName() + "\"";
    RaiseState(item, kAttemptBegins);
    Status(quoted + " アップロード中...");
    item.SetUploadDone(true);
    Status(quoted + " アップロード成功 (OK)");
    FPostliftClass.WriteStatus("IMAP4 - " + quoted + " is on the server already; not sent again", -1);
    RaiseState(item, kUploaded);
}

std::filesystem::path TPostliftUploadThread::MarkFile() const {
    return LocalSourceFolder() / postlift::engine::kUploadMarkFileName;
}

std::filesystem::path TPostliftUploadThread::SkipFile() const {
    return LocalSourceFolder() / postlift::engine::kSkipListFileName;
}

postlift::engine::ProgressStopCheck TPostliftUploadThread::StopCheck() const {
    return [this] { return Terminated(); };
}

bool TPostliftUploadThread::RecordInFlight(const TEmlFileItem& item) {
    return postlift::engine::AddInFlight(MarkFile(), item.SrcFileName(), StopCheck()) &&
           (!FIdFtp || PutProgressFile(MarkFile()));
}

void TPostliftUploadThread::ForgetInFlight(const TEmlFileItem& item) {
    // Best effort: a record left behind only makes the next run look on the server first.
    if (postlift::engine::RemoveInFlight(MarkFile(), item.SrcFileName(), StopCheck()) && FIdFtp) {
        (void)PutProgressFile(MarkFile());
    }
}

bool TPostliftUploadThread::SaveUploadMark(const TEmlFileItem& item) {
    // The skip list first: the in-flight record, which goes with the mark, covers a crash between the two.
    bool unlisted = false;
    return postlift::engine::RemoveFromSkipList(SkipFile(), item.SrcFileName(), unlisted, StopCheck()) &&
           (!unlisted || !FIdFtp || PutProgressFile(SkipFile())) &&
           postlift::engine::RecordUploaded(MarkFile(), item.SrcFileName(), StopCheck()) &&
           (!FIdFtp || PutProgressFile(MarkFile()));
}

bool TPostliftUploadThread::SaveSkipFile(const TEmlFileItem& item) {
    return postlift::engine::AppendToSkipList(SkipFile(), item.SrcFileName(), StopCheck()) &&
           (!FIdFtp || PutProgressFile(SkipFile()));
}
