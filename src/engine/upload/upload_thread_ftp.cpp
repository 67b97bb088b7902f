// The upload pass's side of an FTP source: the skip file at the start, progress files put back, finished files
// deleted. The server holds the only lasting copy of the progress files.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text_utils.h"
#include "engine/core/ftp_login.h"
#include "engine/core/run_context.h"
#include "engine/progress/progress_files.h"
#include "engine/upload/upload_thread.h"
#include "net/ftp_client.h"

using postlift::engine::StatusHide;

void TPostliftUploadThread::FtpStatus(const std::string& text) {
    m_run.WriteStatus("FTP - " + text, StatusHide::UntilNext());
}

bool TPostliftUploadThread::OpenFtp() {
    FtpStatus("スキップファイル取得中...");
    FIdFtp = std::make_unique<postlift::net::FtpClient>();
    const bool connected = FIdFtp->Connect(postlift::engine::FtpLoginFor(m_run.FtpTempHost(), m_run.FtpTempPassive()));
    if (connected && FetchProgressFiles()) {
        FtpStatus("スキップファイル取得完了");
        return true;
    }
    // Without the server the upload mark cannot be stored, so an upload now would be sent again next run.
    FtpStatus(connected ? "スキップファイルを取得できませんでした(CODE=" + std::to_string(FIdFtp->LastReplyCode()) + ")"
                        : std::string("スキップファイルを取得できませんでした"));
    m_run.WriteStatus("FTP - " + FIdFtp->LastError(), StatusHide::HistoryOnly());
    FIdFtp.reset();
    return false;
}

bool TPostliftUploadThread::FtpReady() const { return FIdFtp && FIdFtp->Connected(); }

bool TPostliftUploadThread::FetchProgressFiles() {
    if (!FtpReady() || !FIdFtp->ChangeDir(FSettings.FtpDirectory)) return false;
    std::vector<postlift::net::FtpEntry> entries;
    std::size_t dropped = 0;
    if (!FIdFtp->List(entries, dropped)) return false;
    // The mark too: another run may have moved it since the listing, and it holds the in-flight names.
    for (const char* progressFile : {postlift::engine::kSkipListFileName, postlift::engine::kUploadMarkFileName}) {
        // The last entry of that name wins, as when the server lists a name twice in different letter case.
        const auto entry = std::find_if(entries.rbegin(), entries.rend(), [progressFile](const auto& candidate) {
            return candidate.kind == postlift::net::FtpEntryKind::File && SameTextAscii(candidate.name, progressFile);
        });
        if (entry != entries.rend() &&
            !FIdFtp->Download(entry->name, std::filesystem::path(m_run.TempDirectory()) / progressFile)) {
            return false;
        }
        // Only while the source is ours: another run may be storing that copy now.
        if (m_ftpSourceLock.Held()) RemovePartialUpload(entries, progressFile);
    }
    return true;
}

void TPostliftUploadThread::RemovePartialUpload(const std::vector<postlift::net::FtpEntry>& entries,
                                                const std::string& progressFile) {
    // Left by a run that died while putting the file back; the whole file is the one of that name.
    const std::string partial = postlift::net::FtpClient::PartialUploadName(progressFile);
    const bool left = std::any_of(entries.begin(), entries.end(), [&partial](const auto& entry) {
        return entry.kind == postlift::net::FtpEntryKind::File && entry.name == partial;
    });
    if (left) (void)FIdFtp->Delete(partial);
}

bool TPostliftUploadThread::PutProgressFile(const std::filesystem::path& localPath) {
    return FtpReady() && FIdFtp->ChangeDir(FSettings.FtpDirectory) &&
           FIdFtp->Upload(localPath, localPath.filename().string());
}

bool TPostliftUploadThread::DeleteFtpSourceFile(const std::string& name) {
    return FtpReady() && FIdFtp->ChangeDir(FSettings.FtpDirectory) && FIdFtp->Delete(name);
}
