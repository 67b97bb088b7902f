#include "engine/upload_thread.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/imap_connection.h"
#include "engine/postlift_class.h"
#include "engine/progress_files.h"
#include "net/ftp_client.h"
#include "platform/atomic_file.h"
#include "platform/file_ops.h"

namespace {

constexpr char kImapPrefix[] = "IMAP4 - ";
// The waiting text repeats once a second; the item itself is looked at more often, so that it goes out as
// soon as the listing pass has it ready instead of up to a second later.
constexpr auto kWaitingTextInterval = std::chrono::milliseconds(1000);
constexpr auto kReadyPoll = std::chrono::milliseconds(10);
// A long message's bytes are reported every so many bytes, or sooner on a slow line: often enough to see it
// move, seldom enough that the hand-over to the user-interface thread costs nothing worth measuring.
constexpr int64_t kProgressStep = 256 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string Outcome(bool succeeded) { return succeeded ? "完了" : "失敗"; }

}  // namespace

TPostliftUploadThread::~TPostliftUploadThread() = default;

void TPostliftUploadThread::Status(const std::string& text, int32_t hideSec) {
    FPostliftClass.WriteStatus(kImapPrefix + text, hideSec);
}

void TPostliftUploadThread::RaiseState(TEmlFileItem& item, int32_t stateIndex) {
    FPostliftClass.RaiseFileUploadState(*this, item, stateIndex, FDoneSize, FTotalSize);
}

void TPostliftUploadThread::ReportBytes(TEmlFileItem& item) {
    const auto now = std::chrono::steady_clock::now();
    if (FDoneSize - m_reportedSize < kProgressStep && now - m_reportedAt < kProgressInterval) return;
    m_reportedSize = FDoneSize;
    m_reportedAt = now;
    RaiseState(item, kAttemptBegins);
}

void TPostliftUploadThread::Execute() {
    RunPass();
    // Closing the FTP session waits for the server's answer to QUIT: here, not on the user-interface thread
    // that destroys this object.
    FIdFtp.reset();
}

void TPostliftUploadThread::RunPass() {
    ThreadDone = false;
    if (!PrepareSource()) return;
    postlift::engine::ImapConnection connection(FSettings.Imap4Host, FPostliftClass.IniFileName(),
                                                [this] { return Terminated(); });
    Status("接続中...");
    const auto result = connection.Connect();
    if (result == postlift::engine::ImapConnection::ConnectResult::NotConnected) {
        Status("接続失敗(CODE=" + connection.LastReplyCode() + ")");
        return;
    }
    if (result == postlift::engine::ImapConnection::ConnectResult::Failed) {
        ReportError(connection);
        return;
    }
    if (!UploadItems(connection)) {
        ReportError(connection);
        connection.Logout();
        return;
    }
    ThreadDone = !Terminated();
    if (ThreadDone) Status("処理が完了しました", 6);
    connection.Logout();
}

bool TPostliftUploadThread::LabelsOnServer(const TEmlFileItem& item) const {
    const auto& messages = item.Messages();
    return messages.empty() ? FPostliftClass.LabelListContains(item.LabelName())
                            : std::all_of(messages.begin(), messages.end(), [this](const TEmlFileMessage& message) {
                                  return FPostliftClass.LabelListContains(message.LabelName);
                              });
}

void TPostliftUploadThread::WaitUntilReady(const TEmlFileItem& item) {
    auto nextText = std::chrono::steady_clock::now();
    while (!Terminated() && !item.Standby()) {
        if (const auto now = std::chrono::steady_clock::now(); now >= nextText) {
            Status("アップロードを待機しています");
            nextText = now + kWaitingTextInterval;
        }
        std::this_thread::sleep_for(kReadyPoll);
    }
}

void TPostliftUploadThread::ReportError(const postlift::engine::ImapConnection& connection) {
    Status("エラー(CODE=" + connection.LastReplyCode() + ")");
    // The reason in words, for the history: a certificate or network failure has no reply code.
    FPostliftClass.WriteStatus(kImapPrefix + connection.LastError(), -1);
}

bool TPostliftUploadThread::UploadItems(postlift::engine::ImapConnection& connection) {
    Status("接続完了");
    auto& engine = FPostliftClass;
    auto& items = engine.EmlFileList();
    const std::size_t count = items.size();  // items added later are not visited by this pass
    for (std::size_t i = 0; i < count; ++i) {
        TEmlFileItem& item = *items[i];
        FTotalSize = item.Size();
        FDoneSize = 0;
        // The item's mailbox is known only once the listing pass has marked it ready, so wait first.
        WaitUntilReady(item);
        if (Terminated()) break;
        if (!item.ReadError().empty()) {
            // The listing could not read the file: no attempt, and on to the skip list like a refused upload.
            Status(Quoted(item.SrcFileName()) + " を読み込めませんでした");
            RaiseState(item, kAttemptFailed);
            item.SetRetryCount(std::max(item.RetryCount(), FSettings.RetryCount));
        } else if (!LabelsOnServer(item)) {
            // Missing mailboxes are never created: the whole run stops here.
            Status("送信先のラベルが見つかりません", 12);
            RaiseState(item, kMailboxMissing);
            // Cancel belongs to the user-interface thread; it runs there before this thread's end is handled.
            engine.PostCancel();
            Terminate();
            break;
        }
        if (!item.UploadDone() && item.ReadError().empty()) {
            const auto found = FindOnServer(connection, item);
            if (found == postlift::engine::AppendedCheck::Disconnected) return false;
            if (found == postlift::engine::AppendedCheck::Present) TakeAsUploaded(item);
        }
        if (!Attempt(connection, item)) return false;

        if (item.UploadDone()) {
            Status("処理情報を保存中...");
            const bool saved = SaveUploadMark(item);
            Status("処理情報を保存" + Outcome(saved));
            if (!saved) Terminate();
        } else if (!Terminated()) {
            Status("スキップファイルへ保存中...");
            const bool saved = SaveSkipFile(item);
            Status("スキップファイルへ保存" + Outcome(saved));
            if (!saved) Terminate();
        }
        if (item.UploadDone() && FSettings.BackupType > kNoAction) FinishedFileAction(item);
        if (Terminated()) break;
    }
    return true;
}

bool TPostliftUploadThread::Attempt(postlift::engine::ImapConnection& connection, TEmlFileItem& item) {
    postlift::net::TransferProgress progress;
    progress.onBegin = [this](int64_t total) {
        FTotalSize = total;
        FDoneSize = 0;
        m_reportedSize = 0;
        m_reportedAt = std::chrono::steady_clock::now();
    };
    progress.onProgress = [this, &item](int64_t done) {
        FDoneSize = done;
        ReportBytes(item);
    };

    while (!item.UploadDone() && item.RetryCount() < FSettings.RetryCount && !Terminated()) {
        RaiseState(item, kAttemptBegins);
        Status(Quoted(item.SrcFileName()) + " アップロード中...");
        // Without the in-flight record a crash after the server's OK would send the message again next run.
        if (!RecordInFlight(item)) {
            Status("処理情報を保存失敗");
            Terminate();
            return true;
        }
        const auto result = AppendItem(connection, item, progress);
        // A broken connection leaves the record: whether the server stored the message is not known.
        if (result == postlift::net::ImapStatus::Disconnected) return false;
        item.SetUploadDone(result == postlift::net::ImapStatus::Ok);
        // Messages of the file already on the server keep the record, so that the next run looks for them.
        if (!item.UploadDone() && std::none_of(item.Messages().begin(), item.Messages().end(),
                                               [](const TEmlFileMessage& message) { return message.UploadDone; })) {
            ForgetInFlight(item);
        }
        // An item refused before sending (a date or mailbox the command cannot carry, an unreadable file)
        // names our reason; a server's refusal its reply code.
        const std::string code =
            result == postlift::net::ImapStatus::Invalid ? connection.Client().LastError() : connection.LastReplyCode();
        Status(Quoted(item.SrcFileName()) + " アップロード" + (item.UploadDone() ? "成功" : "失敗") + " (" + code +
               ")");
        RaiseState(item, item.UploadDone() ? kUploaded : kAttemptFailed);
        if (!item.UploadDone()) {
            item.SetRetryCount(item.RetryCount() + 1);
            if (item.RetryCount() < FSettings.RetryCount) {
                Status(Quoted(item.SrcFileName()) + " リトライを待機しています");
                std::this_thread::sleep_for(std::chrono::milliseconds(1000) * item.RetryCount());
            }
        }
    }
    return true;
}

postlift::net::ImapStatus TPostliftUploadThread::AppendItem(postlift::engine::ImapConnection& connection,
                                                            TEmlFileItem& item,
                                                            const postlift::net::TransferProgress& progress) {
    auto& client = connection.Client();
    if (item.Messages().empty()) return client.Append(item.LabelName(), item.MsgDateStr(), item.UploadFileName(), progress);
    // A file of several messages: those not on the server yet, each to its own mailbox with its own date.
    for (auto& message : item.Messages()) {
        if (message.UploadDone) continue;
        const auto result = client.Append(message.LabelName, message.MsgDateStr, message.UploadFileName, progress);
        if (result != postlift::net::ImapStatus::Ok) return result;
        message.UploadDone = true;
    }
    return postlift::net::ImapStatus::Ok;
}

std::filesystem::path TPostliftUploadThread::LocalSourceFolder() const {
    return FIdFtp ? FPostliftClass.TempDirectory() : FSettings.DataFolder;
}

void TPostliftUploadThread::FinishedFileAction(const TEmlFileItem& item) {
    auto& engine = FPostliftClass;
    const std::string& backupFolder = FSettings.BackupFolder;
    std::error_code error;
    if (!std::filesystem::is_directory(backupFolder, error)) {
        engine.WriteStatus("バックアップ - " + Quoted(backupFolder) + " フォルダが見つかりません", 0);
        return;
    }
    // For an FTP source, the copy downloaded by the listing pass.
    const auto finished = LocalSourceFolder() / item.SrcFileName();
    const auto target = std::filesystem::path(backupFolder) / item.SrcFileName();
    const int32_t type = FSettings.BackupType;
    bool done = false;
    if (type == kCopy || type == kMove) {
        engine.WriteStatus("バックアップ - " + Quoted(item.SrcFileName()) + " 開始", 0);
        // Held so that the start of another pass does not take the copy under way for a dead run's leftover.
        const postlift::platform::FileUpdateLock copying(target);
        done = type == kCopy ? FileCopy(finished, target, false, false) : FileMove(finished, target, false);
        engine.WriteStatus("バックアップ - " + Quoted(item.SrcFileName()) + " " + Outcome(done), 0);
    } else {
        engine.WriteStatus("削除 - " + Quoted(item.SrcFileName()) + " 開始", 0);
        done = type == kDelete && FileDeleteForce(finished);
        engine.WriteStatus("削除 - " + Quoted(item.SrcFileName()) + " " + Outcome(done), 0);
    }
    if (done && FIdFtp && (type == kMove || type == kDelete)) {
        const bool deleted = DeleteFtpSourceFile(item.SrcFileName());
        engine.WriteStatus("削除(FTP) - " + Quoted(item.SrcFileName()) + " " + Outcome(deleted), 0);
    }
}
