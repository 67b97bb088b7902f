// The upload pass's source: its lock, an FTP source's connection, the progress records, and what runs that died left.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "common/text_utils.h"
#include "engine/core/ftp_login.h"
#include "engine/core/imap_connection.h"
#include "engine/core/run_context.h"
#include "engine/progress/dead_run_settle.h"
#include "engine/progress/stale_files.h"
#include "engine/upload/ftp_source.h"
#include "engine/upload/upload_thread.h"
#include "net/ftp_client.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"

using postlift::engine::StatusHide;

using postlift::engine::UploadState;

namespace {

constexpr char kUploadPrefix[] = "アップロード - ";
constexpr char kImapPrefix[] = "IMAP4 - ";
// Small messages sent ahead are recorded together: every so many, or after so long, and whenever the pass waits.
constexpr std::size_t kUploadsPerWrite = 64;
constexpr auto kMaxWriteDelay = std::chrono::milliseconds(500);
// A slow uplink (1 Mbit/s): what a dead session may still be delivering of a large message takes this long.
constexpr std::int64_t kSlowLinkBytesPerMs = 125;

// What names an FTP source, the same whichever settings file a run uses.
std::string FtpSourceKey(const postlift::engine::RunContext& run, const std::string& directory) {
    const THostData host = run.FtpTempHost();
    std::string name = host.Host;
    for (char& c : name) c = static_cast<char>(postlift::common::ToLowerAscii(static_cast<unsigned char>(c)));
    return "ftp://" + name + ":" + std::to_string(host.Port) + "/" + directory;
}

}  // namespace

bool TPostliftUploadThread::PrepareSource() {
    using postlift::platform::FileLock;
    // Without items nothing is sent or recorded: the pass only connects and logs in, after clearing what runs
    // that died left when no other run is at work (one killed while backing up its last files leaves no items).
    const bool hasItems = !m_items.empty();
    // Locked before the FTP progress files are fetched: copies fetched while another run still writes them
    // would be stored back over its records.
    const FileLock::TryResult lock = TryLockSource();
    if (hasItems && lock != FileLock::TryResult::Held) {
        ReportLockRefusal(lock);
        return false;
    }
    if (m_run.FtpUse() && !OpenFtp()) return false;
    if (lock == FileLock::TryResult::Held) RemoveStaleFiles();
    if (!hasItems) {
        m_folderLock.Release();
        m_ftpSourceLock.Release();
        return true;
    }
    return ReadStartingProgress();
}

void TPostliftUploadThread::FtpStatus(const std::string& text) {
    m_run.WriteStatus("FTP - " + text, StatusHide::UntilNext());
}

bool TPostliftUploadThread::OpenFtp() {
    using postlift::engine::FtpSource;
    FtpStatus("スキップファイル取得中...");
    auto source = std::make_unique<FtpSource>(FSettings.FtpDirectory, m_run.TempDirectory());
    const auto opened = source->Open(postlift::engine::FtpLoginFor(m_run.FtpTempHost(), m_run.FtpTempPassive()),
                                     m_ftpSourceLock.Held());
    if (opened == FtpSource::OpenResult::Opened) {
        FtpStatus("スキップファイル取得完了");
        m_ftpSource = std::move(source);
        return true;
    }
    // Without the server the upload mark cannot be stored, so an upload now would be sent again next run.
    FtpStatus(opened == FtpSource::OpenResult::ProgressFilesUnreadable
                  ? "スキップファイルを取得できませんでした(CODE=" + std::to_string(source->LastReplyCode()) + ")"
                  : std::string("スキップファイルを取得できませんでした"));
    m_run.WriteStatus("FTP - " + source->LastError(), StatusHide::HistoryOnly());
    return false;
}

postlift::platform::FileLock::TryResult TPostliftUploadThread::TryLockSource() {
    const auto& run = m_run;
    // A folder is locked itself, so that runs whose lock folders differ (another $XDG_RUNTIME_DIR) exclude each
    // other too.
    return run.FtpUse() ? m_ftpSourceLock.TryAcquire(postlift::platform::FileLock::NameFor(
                              "source", FtpSourceKey(run, FSettings.FtpDirectory)))
                        : m_folderLock.TryAcquire(FSettings.DataFolder);
}

void TPostliftUploadThread::ReportLockRefusal(postlift::platform::FileLock::TryResult result) {
    auto& run = m_run;
    if (result == postlift::platform::FileLock::TryResult::Busy) {
        run.WriteStatus(std::string(kUploadPrefix) + "別のアップロードが同じ場所を処理中です", StatusHide::UntilNext());
        run.WriteStatus(kUploadPrefix + run.DataPlace(FSettings) + " is being uploaded by another run",
                        StatusHide::HistoryOnly());
    } else if (run.FtpUse()) {
        run.WriteStatus(std::string(kUploadPrefix) + "ロックを作成できませんでした", StatusHide::UntilNext());
        run.WriteStatus(std::string(kUploadPrefix) +
                            "the private lock folder (postlift in $XDG_RUNTIME_DIR, else postlift-UID in the "
                            "temporary folder) cannot be created, or is not a folder of this user's that only "
                            "this user may use",
                        StatusHide::HistoryOnly());
    } else {
        // The listing found the folder; it has gone or cannot be opened since.
        run.WriteStatus(std::string(kUploadPrefix) + "フォルダが見つかりません", StatusHide::UntilNext());
    }
}

void TPostliftUploadThread::RemoveStaleFiles() {
    auto& run = m_run;
    const auto stop = StopCheck();
    // The downloaded copies of an FTP source lie in this run's own new temporary folder.
    if (!m_ftpSource) postlift::engine::RemoveStaleProgressTempFiles(FSettings.DataFolder, stop);
    (void)postlift::platform::RemoveStaleTempFiles(run.IniFileName(), stop);
    postlift::platform::RemoveUnheldLockFiles();
    if (FSettings.BackupType == kCopy || FSettings.BackupType == kMove) {
        postlift::engine::RemoveStaleBackupCopies(FSettings.BackupFolder, stop);
    }
}

bool TPostliftUploadThread::ReadStartingProgress() {
    m_progress.emplace(LocalSourceFolder(), m_ftpSource.get(), StopCheck());
    postlift::engine::ProgressFileProblem problem;
    if (!m_progress->ReadStarting(problem)) {
        m_run.ReportUnreadableProgressFile(kUploadPrefix, std::move(problem));
        m_progress.reset();
        return false;
    }
    m_deadRunSettled = !m_progress->LeftInFlight();
    // A downloaded copy's time is that of the download: the run that wrote it may have died a moment ago.
    m_deadRunWroteAt = std::chrono::steady_clock::now();
    std::error_code error;
    const auto written = std::filesystem::last_write_time(m_progress->MarkFile(), error);
    if (!m_ftpSource && !error) {
        m_deadRunWroteAt -=
            std::max(std::chrono::milliseconds::zero(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            std::filesystem::file_time_type::clock::now() - written));
    }
    // One APPEND at a time records every upload at once, as a run without the pipeline always did.
    m_progress->BeginJournal(FSettings.Pipeline > 1 ? kUploadsPerWrite : 1, kMaxWriteDelay);
    return true;
}

bool TPostliftUploadThread::NeedsServerCheck(const TEmlFileItem& item) const {
    // Looked for on the server: a name in flight when a run died, and a name that a run which ended after this
    // list was made has moved the mark past (it may have sent it, or it may never have seen the file).
    return m_progress->PassedByAnotherRun(item.SrcFileName()) || OutcomeUnknown(item);
}

bool TPostliftUploadThread::OutcomeUnknown(const TEmlFileItem& item) const {
    return m_progress->InFlightAtStart(item.SrcFileName()) || m_cutShortBySessionBreak.contains(item.SrcFileName());
}

bool TPostliftUploadThread::SettleDeadRun(postlift::engine::ImapConnection& connection) {
    // The mailboxes of the names in flight that the listing has read: they are the first items after the mark. A
    // large one may still be on its way without any count changing: it is given the time a slow link takes.
    std::vector<std::string> mailboxes;
    std::int64_t largest = 0;
    const auto& items = m_items;
    for (std::size_t i = 0; i < m_itemCount && items[i]->Standby(); ++i) {
        if (!OutcomeUnknown(*items[i])) continue;
        largest = std::max(largest, items[i]->Size());
        for (const std::string& label : LabelsOf(*items[i])) {
            if (std::find(mailboxes.begin(), mailboxes.end(), label) == mailboxes.end()) mailboxes.push_back(label);
        }
    }
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_deadRunWroteAt);
    Status("前回のアップロードの終了を待っています");
    m_run.WriteStatus(std::string(kImapPrefix) + "a session that ended " + std::to_string(since.count() / 1000) +
                          " s ago left messages in flight; waiting until the server has stored whatever "
                          "its connection still carries, before looking for them",
                      StatusHide::HistoryOnly());
    postlift::engine::SettleTimes times;
    times.least = std::max(times.least, std::min(times.most, std::chrono::milliseconds(largest / kSlowLinkBytesPerMs)));
    const auto result = postlift::engine::WaitForDeadRunToSettle(
        connection.Client(), mailboxes, since, [this] { return Terminated(); }, times);
    // Only a finished wait lets the names be looked for: after a break or a stop it starts again.
    m_deadRunSettled = result == postlift::engine::SettleResult::Settled;
    return result != postlift::engine::SettleResult::Disconnected;
}

postlift::engine::AppendedCheck TPostliftUploadThread::FindOnServer(postlift::engine::ImapConnection& connection,
                                                                    TEmlFileItem& item) {
    using postlift::engine::AppendedCheck;
    if (!NeedsServerCheck(item)) return AppendedCheck::Absent;
    if (!m_deadRunSettled && OutcomeUnknown(item) && !SettleDeadRun(connection)) return AppendedCheck::Disconnected;
    if (Terminated()) return AppendedCheck::Absent;
    if (item.Messages().empty()) {
        return postlift::engine::FindAppendedMessage(connection.Client(), item.LabelName(), item.UploadFileName());
    }
    // A file of several messages cut off half way: each one found counts as sent, the rest go out.
    bool all = true;
    for (auto& message : item.Messages()) {
        if (message.UploadDone) continue;
        const auto found =
            postlift::engine::FindAppendedMessage(connection.Client(), message.LabelName, message.UploadFileName);
        if (found == AppendedCheck::Disconnected) return found;
        message.UploadDone = found == AppendedCheck::Present;
        all = all && message.UploadDone;
    }
    return all ? AppendedCheck::Present : AppendedCheck::Absent;
}

void TPostliftUploadThread::TakeAsUploaded(TEmlFileItem& item) {
    const std::string quoted = Quoted(item.SrcFileName());
    RaiseState(item, UploadState::AttemptBegins);
    Status(quoted + " アップロード中...");
    item.SetUploadDone(true);
    item.SetFoundOnServer(true);
    Status(quoted + " アップロード成功 (OK)");
    m_run.WriteStatus(kImapPrefix + quoted + " is on the server already; not sent again", StatusHide::HistoryOnly());
    RaiseState(item, UploadState::Uploaded);
}

postlift::engine::ProgressStopCheck TPostliftUploadThread::StopCheck() const {
    return [this] { return Terminated(); };
}

bool TPostliftUploadThread::RecordInFlight(const TEmlFileItem& item) {
    m_progress->TakeReserved(item.SrcFileName());
    m_progress->Journal().EnterFlight(item.SrcFileName());
    return WriteJournal();
}

void TPostliftUploadThread::ReserveAhead(std::size_t index) {
    const auto& items = m_items;
    const std::size_t end = std::min(m_itemCount, index + static_cast<std::size_t>(FSettings.Pipeline));
    // Only items the listing pass has finished: the others' fields are still being written.
    for (std::size_t i = index; i < end && items[i]->Standby(); ++i) {
        const TEmlFileItem& item = *items[i];
        if (item.ReadError().empty() && item.FetchError().empty() && !item.UploadDone()) {
            m_progress->Reserve(item.SrcFileName());
        }
    }
}

void TPostliftUploadThread::ForgetInFlight(const TEmlFileItem& item) {
    // Messages of the file already on the server keep the record, so that the next run looks for them. Written
    // with the next record: a name left behind only makes the next run look on the server first.
    if (std::none_of(item.Messages().begin(), item.Messages().end(),
                     [](const TEmlFileMessage& message) { return message.UploadDone; })) {
        m_progress->Journal().LeaveFlight(item.SrcFileName());
    }
}

void TPostliftUploadThread::ReportSaveReason() {
    const std::error_code error = postlift::platform::LastAtomicWriteError();
    std::string reason = error         ? error.message()
                         : m_ftpSource ? "the FTP server did not take it: " + m_ftpSource->LastError()
                                       : "its lock could not be taken, or it could not be read";
    m_run.WriteStatus(kImapPrefix + std::string("the progress files in ") + LocalSourceFolder().string() +
                          " could not be written: " + reason,
                      StatusHide::HistoryOnly());
}

bool TPostliftUploadThread::SaveProgress() {
    Status("処理情報を保存中...");
    const bool saved = WriteJournal();
    Status("処理情報を保存" + Outcome(saved));
    if (!saved) {
        ReportSaveReason();
        Terminate();
    }
    return saved;
}

bool TPostliftUploadThread::WriteJournal() {
    if (!m_progress->Journal().Write()) return false;
    // Finished files are backed up, moved or deleted only once the mark records them.
    for (const TEmlFileItem* item : m_awaitingAction) FinishedFileAction(*item);
    m_awaitingAction.clear();
    return true;
}

void TPostliftUploadThread::EndProgress() {
    if (!m_progress) return;  // a pass without items records nothing
    m_progress->ReleaseReserved();
    if (m_progress->Journal().HasUploads()) {
        SaveProgress();
    } else {
        (void)WriteJournal();  // best effort: a name left in flight only makes the next run look on the server
    }
}
