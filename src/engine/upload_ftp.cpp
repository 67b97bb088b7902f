// The upload pass's side of an FTP source: the skip file at the start, progress files put back, finished files
// deleted. The server holds the only lasting copy of the progress files.
#include <filesystem>
#include <string>
#include <vector>

#include "common/text_utils.h"
#include "engine/postlift_class.h"
#include "engine/progress_files.h"
#include "engine/upload_thread.h"
#include "net/ftp_client.h"

void TPostliftUploadThread::FtpStatus(const std::string& text) { FPostliftClass.WriteStatus("FTP - " + text, 0); }

bool TPostliftUploadThread::OpenFtp() {
    FtpStatus("スキップファイル取得中...");
    FIdFtp = std::make_unique<postlift::net::FtpClient>();
    const bool connected = FIdFtp->Connect(FPostliftClass.PrepareFtpClient());
    if (connected && FetchSkipFile()) {
        FtpStatus("スキップファイル取得完了");
        return true;
    }
    // Without the server the upload mark cannot be stored, so an upload now would be sent again next run.
    FtpStatus(connected ? "スキップファイルを取得できませんでした(CODE=" + std::to_string(FIdFtp->LastReplyCode()) + ")"
                        : std::string("スキップファイルを取得できませんでした"));
    FPostliftClass.WriteStatus("FTP - " + FIdFtp->LastError(), -1);
    FIdFtp.reset();
    return false;
}

bool TPostliftUploadThread::FtpReady() const { return FIdFtp && FIdFtp->Connected(); }

bool TPostliftUploadThread::FetchSkipFile() {
    if (!FtpReady() || !FIdFtp->ChangeDir(FPostliftClass.FtpDirectory())) return false;
    std::vector<postlift::net::FtpEntry> entries;
    std::size_t dropped = 0;
    if (!FIdFtp->List(entries, dropped)) return false;
    // The last entry of that name wins, as when the server lists a name twice in different letter case.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->kind == postlift::net::FtpEntryKind::File &&
            SameTextAscii(entry->name, postlift::engine::kSkipListFileName)) {
            return FIdFtp->Download(entry->name, std::filesystem::path(FPostliftClass.TempDirectory()) /
                                                     postlift::engine::kSkipListFileName);
        }
    }
    return true;
}

bool TPostliftUploadThread::PutProgressFile(const std::filesystem::path& localPath) {
    return FtpReady() && FIdFtp->ChangeDir(FPostliftClass.FtpDirectory()) &&
           FIdFtp->Upload(localPath, localPath.filename().string());
}

bool TPostliftUploadThread::DeleteFtpSourceFile(const std::string& name) {
    return FtpReady() && FIdFtp->ChangeDir(FPostliftClass.FtpDirectory()) && FIdFtp->Delete(name);
}
