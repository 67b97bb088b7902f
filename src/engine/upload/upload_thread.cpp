#include "engine/upload/upload_thread.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/core/imap_connection.h"
#include "engine/core/provider.h"
#include "engine/core/run_context.h"
#include "engine/progress/progress_files.h"
#include "engine/upload/append_pipeline.h"
#include "engine/upload/server_pushback.h"
#include "net/ftp_client.h"
#include "platform/atomic_file.h"
#include "platform/file_ops.h"

using postlift::engine::StatusHide;

using postlift::engine::UploadState;

namespace {

constexpr char kImapPrefix[] = "IMAP4 - ";
// The waiting text repeats once a second; the item itself is looked at more often, so that it goes out as
// soon as the listing pass has it ready instead of up to a second later.
constexpr auto kWaitingTextInterval = std::chrono::milliseconds(1000);
// A long message's bytes are reported every so many bytes, or sooner on a slow line: often enough to see it
// move, seldom enough that the hand-over to the user-interface thread costs nothing worth measuring.
constexpr int64_t kProgressStep = 256 * 1024;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// A MULTIAPPEND batch: large enough that a command's round trip and the server's commit are shared by many
// small messages, small enough that a refused batch costs little to send again one by one.
constexpr std::size_t kBatchMessages = 16;
constexpr std::int64_t kBatchBytes = 1024 * 1024;
// Sessions one pass may see break before it gives up: each message can break at most two (then it is skipped),
// but a server or a link that breaks every session whatever is sent must not be retried for ever.
constexpr int kMaxSessionBreaks = 20;
// Slow-down answers in a row before the pass takes them for a limit; the doubling of the wait stops at 64 times the
// retry pause, and no wait exceeds five minutes, whatever the server suggests.
constexpr int kMaxPushbacksInARow = 10;
// Connections = 0: the program decides, up to this many, one more for each of these shares of the work left.
constexpr std::int32_t kMostDecidedLanes = 4;
constexpr std::int64_t kMessagesPerLane = 32;
constexpr std::int64_t kBytesPerLane = 4 * 1024 * 1024;
constexpr int kLongestBackoffDoubling = 6;
constexpr std::chrono::milliseconds kLongestPushbackWait = std::chrono::minutes(5);

}  // namespace

TPostliftUploadThread::TPostliftUploadThread(postlift::engine::RunContext& run, TEngineSettings settings,
                                             TEmlFileList& items,
                                             std::shared_ptr<const postlift::engine::ServerMailboxes> mailboxes)
    : TWorkerThread(run, std::move(settings)), m_items(items), m_mailboxes(std::move(mailboxes)) {}

TPostliftUploadThread::~TPostliftUploadThread() = default;

std::string TPostliftUploadThread::Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string TPostliftUploadThread::Outcome(bool succeeded) { return succeeded ? "完了" : "失敗"; }

void TPostliftUploadThread::Status(const std::string& text, StatusHide hide) {
    m_run.WriteStatus(kImapPrefix + text, hide);
}

void TPostliftUploadThread::RaiseState(TEmlFileItem& item, UploadState state) {
    m_run.RaiseFileUploadState(*this, item, state, FDoneSize, FTotalSize);
}

void TPostliftUploadThread::ReportBytes(TEmlFileItem& item) {
    const auto now = std::chrono::steady_clock::now();
    if (FDoneSize - m_reportedSize < kProgressStep && now - m_reportedAt < kProgressInterval) return;
    m_reportedSize = FDoneSize;
    m_reportedAt = now;
    RaiseState(item, UploadState::AttemptBegins);
}

void TPostliftUploadThread::Execute() {
    RunPass();
    // Closing the FTP session waits for the server's answer to QUIT: here, not on the user-interface thread
    // that destroys this object.
    m_ftpSource.reset();
}

void TPostliftUploadThread::RunPass() {
    ThreadDone = false;
    if (!PrepareSource()) return;
    auto connection = Connect();
    if (!connection) return;
    const bool connected = UploadItems(connection);
    ThreadDone = connected && !Terminated();
    if (ThreadDone) Status("処理が完了しました", StatusHide::After(std::chrono::seconds(6)));
    if (connection) connection->Logout();
}

std::unique_ptr<postlift::engine::ImapConnection> TPostliftUploadThread::Connect() {
    auto connection = std::make_unique<postlift::engine::ImapConnection>(FSettings.Imap4Host, m_run.IniFileName(),
                                                                         [this] { return Terminated(); });
    Status("接続中...");
    const auto result = connection->Connect();
    if (result == postlift::engine::ImapConnection::ConnectResult::NotConnected) {
        Status("接続失敗(CODE=" + connection->LastReplyCode() + ")");
        m_run.NoteConnectionFailure(connection->LastFailure());
        return nullptr;
    }
    if (result == postlift::engine::ImapConnection::ConnectResult::Failed) {
        ReportError(*connection);
        return nullptr;
    }
    Status("接続完了");
    return connection;
}

std::vector<std::string> TPostliftUploadThread::LabelsOf(const TEmlFileItem& item) {
    if (item.Messages().empty()) return {item.LabelName()};
    std::vector<std::string> labels;
    for (const auto& message : item.Messages()) labels.push_back(message.LabelName);
    return labels;
}

bool TPostliftUploadThread::OverAppendLimit(const TEmlFileItem& item) const {
    return m_sizeLimit > 0 && item.LargerOnTheWireThan(m_sizeLimit);
}

bool TPostliftUploadThread::LabelsOnServer(const TEmlFileItem& item) const {
    const auto labels = LabelsOf(item);
    return std::all_of(labels.begin(), labels.end(),
                       [this](const std::string& label) { return m_mailboxes->Contains(label); });
}

void TPostliftUploadThread::WaitUntilReady(const TEmlFileItem& item) {
    // Woken by the listing when it readies an item and by a stop; the text is repeated while the wait lasts.
    while (!m_run.WaitForReady(item, kWaitingTextInterval, [this] { return Terminated(); })) {
        Status("アップロードを待機しています");
    }
}

void TPostliftUploadThread::ReportError(const postlift::engine::ImapConnection& connection) {
    Status("エラー(CODE=" + connection.LastReplyCode() + ")");
    // The reason in words, for the history: a certificate or network failure has no reply code.
    m_run.WriteStatus(kImapPrefix + connection.LastError(), StatusHide::HistoryOnly());
    m_run.NoteConnectionFailure(connection.LastFailure());
}

bool TPostliftUploadThread::UploadItems(std::unique_ptr<postlift::engine::ImapConnection>& connection) {
    m_serverKeepsNul = connection->Client().HasCapability("BINARY");
    // The smaller of the server's announced limit and the service's published one.
    const auto& preset = postlift::engine::PresetOf(FSettings.Provider);
    const std::uint64_t announced = connection->Client().AppendLimit().value_or(0);
    m_sizeLimit = postlift::engine::SizeLimit(announced, preset);
    m_sizeLimitText = postlift::engine::SizeLimitText(announced, preset);
    m_itemCount = m_items.size();  // items added later are not visited by this pass
    if (m_itemCount == 0) return true;
    bool connected = true;
    for (int breaks = 1; connected && !UploadOverConnections(*connection); ++breaks) {
        // A session the server ended to slow the upload down is no error: the break takes its wait.
        if (postlift::engine::PushbackOfBye(connection->Client()).kind == postlift::engine::PushbackKind::None) {
            ReportError(*connection);
        }
        // A server or a link that breaks every session whatever is sent ends the pass.
        connected = breaks < kMaxSessionBreaks && RenewSession(connection);
    }
    EndProgress();
    return connected;
}

bool TPostliftUploadThread::UploadOverConnections(postlift::engine::ImapConnection& connection) {
    for (;;) {
        // A slow-down taken with a session break has set the cap already.
        m_fewerConnections = false;
        bool connected = false;
        {
            postlift::engine::AppendPipeline pipeline(
                {&connection.Client()},
                {static_cast<std::size_t>(FSettings.Pipeline),
                 std::min<std::size_t>(kBatchMessages, static_cast<std::size_t>(FSettings.Pipeline)), kBatchBytes});
            m_lanesWanted = LanesWanted(connection);
            if (m_lanesWanted > 1) OpenLanesAlongside(m_lanesWanted - 1);
            connected = UploadEachItem(connection, pipeline);
            m_laneOpener.reset();
            for (const auto& more : m_extraLanes) more->Logout();
        }
        m_extraLanes.clear();
        // A server that asked to slow down gets one connection fewer for the rest of the pass.
        if (!connected || !m_fewerConnections || Terminated()) return connected;
    }
}

std::int32_t TPostliftUploadThread::LanesWanted(postlift::engine::ImapConnection& connection) const {
    if (FSettings.Pipeline == 1) return 1;
    const bool decided = FSettings.Connections == 0;
    const auto& client = connection.Client();
    // A server that takes a literal only after its "+" gains nothing from more sessions (Courier lets one session
    // at a time append to a mailbox).
    if (decided && !client.HasCapability("LITERAL+") && !client.HasCapability("LITERAL-")) return 1;
    std::int32_t wanted = decided ? kMostDecidedLanes : FSettings.Connections;
    // No more than the service allows one account.
    if (const std::int32_t allowed = postlift::engine::PresetOf(FSettings.Provider).maxConnections; allowed > 0)
        wanted = std::min(wanted, allowed);
    if (m_connectionCap > 0) wanted = std::min(wanted, m_connectionCap);
    if (!decided) return wanted;
    // Each connection costs its set-up round trips: one more for each share of the work left that pays for them.
    std::int64_t messages = 0;
    std::int64_t bytes = 0;
    for (std::size_t i = m_resolved; i < m_itemCount; ++i) {
        ++messages;
        bytes += m_items[i]->Size();
    }
    const std::int64_t backlog = 1 + std::max(messages / kMessagesPerLane, bytes / kBytesPerLane);
    return static_cast<std::int32_t>(std::min<std::int64_t>(wanted, backlog));
}

void TPostliftUploadThread::OpenLanesAlongside(std::int32_t count) {
    m_laneOpener = std::make_unique<postlift::engine::LaneOpener>(
        count,
        [this](std::stop_token stop) {
            return std::make_unique<postlift::engine::ImapConnection>(
                FSettings.Imap4Host, m_run.IniFileName(),
                [this, stop] { return Terminated() || stop.stop_requested(); });
        },
        [this](std::int32_t opened, const std::string& why) {
            // The upload goes on over the connections it has; after a stop, no connection is missed.
            if (Terminated()) return;
            m_run.WriteStatus(std::string(kImapPrefix) + "connection " + std::to_string(opened + 2) +
                                  " could not be opened (" + why + "); going on with " + std::to_string(opened + 1),
                              StatusHide::HistoryOnly());
        });
}

void TPostliftUploadThread::AdoptOpenedLanes(postlift::engine::AppendPipeline& pipeline) {
    if (!m_laneOpener) return;
    for (auto& opened : m_laneOpener->TakeOpened()) {
        pipeline.AddLane(opened->Client());
        m_extraLanes.push_back(std::move(opened));
    }
}

bool TPostliftUploadThread::UploadEachItem(postlift::engine::ImapConnection& connection,
                                           postlift::engine::AppendPipeline& pipeline) {
    auto& items = m_items;
    // After a broken session, from the first item whose outcome is not recorded.
    for (std::size_t i = m_resolved; i < m_itemCount && !m_fewerConnections; ++i) {
        TEmlFileItem& item = *items[i];
        // Nothing waits unsent or unanswered while the listing pass catches up.
        if (!item.Standby() && !Drain(connection, pipeline)) return false;
        // The item's mailbox is known only once the listing pass has marked it ready, so wait first.
        WaitUntilReady(item);
        if (Terminated()) break;
        if (GoesThroughPipeline(item, pipeline)) {
            if (!SendAhead(connection, pipeline, i)) return false;
        } else if (!Drain(connection, pipeline) || (!Terminated() && !UploadAlone(connection, item))) {
            return false;
        }
        if (Terminated()) break;
    }
    return Drain(connection, pipeline);
}

bool TPostliftUploadThread::UploadAlone(postlift::engine::ImapConnection& connection, TEmlFileItem& item) {
    FTotalSize = item.Size();
    FDoneSize = 0;
    if (!item.FetchError().empty()) {
        // Not downloaded: neither sent nor recorded, so that the next run lists it again.
        Status(Quoted(item.SrcFileName()) + " を取得できませんでした");
        m_run.WriteStatus(kImapPrefix + Quoted(item.SrcFileName()) + " " + item.FetchError(),
                          StatusHide::HistoryOnly());
        RaiseState(item, UploadState::AttemptFailed);
        m_progress->Journal().HoldMark();
        ++m_resolved;
        return true;
    }
    if (!item.ReadError().empty()) {
        // The listing could not read the file: no attempt, and on to the skip list like a refused upload.
        Status(Quoted(item.SrcFileName()) + " を読み込めませんでした");
        GiveUpWithoutSending(item);
    } else if (!LabelsOnServer(item)) {
        // Missing mailboxes are never created: the whole run stops here.
        Status("送信先のラベルが見つかりません", StatusHide::After(std::chrono::seconds(12)));
        RaiseState(item, UploadState::MailboxMissing);
        // Cancel belongs to the user-interface thread; it runs there before this thread's end is handled.
        m_run.PostCancel();
        Terminate();
        return true;
    } else if (OverAppendLimit(item)) {
        // Never sent: some servers end the session on a message over their limit (BYE [TOOBIG]).
        const std::string reason = "larger than the server takes (" + m_sizeLimitText + ")";
        Status(Quoted(item.SrcFileName()) + " アップロード失敗 (APPENDLIMIT)");
        m_run.WriteStatus(kImapPrefix + Quoted(item.SrcFileName()) + " " + reason, StatusHide::HistoryOnly());
        item.SetRefusal(reason);
        GiveUpWithoutSending(item);
    }
    if (!item.UploadDone() && item.ReadError().empty()) {
        const auto found = FindOnServer(connection, item);
        if (found == postlift::engine::AppendedCheck::Disconnected) return false;
        if (found == postlift::engine::AppendedCheck::Present) TakeAsUploaded(item);
    }
    if (!Attempt(connection, item, true)) return false;
    RecordOutcome(item);
    return true;
}

void TPostliftUploadThread::GiveUpWithoutSending(TEmlFileItem& item) {
    RaiseState(item, UploadState::AttemptFailed);
    item.SetRetryCount(std::max(item.RetryCount(), FSettings.RetryCount));
}

void TPostliftUploadThread::RecordOutcome(TEmlFileItem& item) {
    ++m_resolved;
    if (item.UploadDone()) {
        if (!m_progress->UnlistSkipped(item.SrcFileName())) {
            Status("処理情報を保存失敗");
            ReportSaveReason();
            m_progress->Journal().HoldMark();
            Terminate();
            return;
        }
        // A file is backed up, moved or deleted only once the mark covers it; one below the mark (found on the
        // server by a recheck) it covers already, and it need not stay in flight even when the mark is held.
        const std::string& name = item.SrcFileName();
        const bool belowMark = m_progress->BelowStartingMark(name);
        if (belowMark) m_progress->Journal().LeaveFlight(name);
        if ((belowMark || m_progress->Journal().Uploaded(name)) && FSettings.BackupType > kNoAction) {
            m_awaitingAction.push_back(&item);
        }
        if (m_progress->Journal().WriteDue()) SaveProgress();
    } else if (Terminated()) {
        // Cut short between attempts: neither uploaded nor skip-listed, so it must be listed again.
        m_progress->Journal().HoldMark();
    } else {
        Status("スキップファイルへ保存中...");
        const bool saved = m_progress->AppendSkipped(item.SrcFileName());
        Status("スキップファイルへ保存" + Outcome(saved));
        if (!saved) {
            ReportSaveReason();
            m_progress->Journal().HoldMark();
            Terminate();
        }
    }
}

postlift::net::TransferProgress TPostliftUploadThread::ProgressOf(TEmlFileItem& item) {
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
    return progress;
}

bool TPostliftUploadThread::Attempt(postlift::engine::ImapConnection& connection, TEmlFileItem& item, bool alone) {
    const auto progress = ProgressOf(item);
    while (!item.UploadDone() && item.RetryCount() < FSettings.RetryCount && !Terminated()) {
        RaiseState(item, UploadState::AttemptBegins);
        Status(Quoted(item.SrcFileName()) + " アップロード中...");
        // Without the in-flight record a crash after the server's OK would send the message again next run.
        if (!RecordInFlight(item)) {
            Status("処理情報を保存失敗");
            ReportSaveReason();
            Terminate();
            return true;
        }
        m_sentAlone = alone ? &item : nullptr;
        const auto result = AppendItem(connection, item, progress);
        // A broken connection leaves the record: whether the server stored the message is not known.
        if (result == postlift::net::ImapStatus::Disconnected) return false;
        m_sentAlone = nullptr;
        // An item refused before sending (a date or mailbox the command cannot carry, an unreadable file)
        // names our reason; a server's refusal its reply code and words.
        const auto& client = connection.Client();
        if (result == postlift::net::ImapStatus::Invalid) {
            TakeAttemptResult(item, false, client.LastError(), client.LastError());
        } else {
            TakeAttemptResult(item, result == postlift::net::ImapStatus::Ok, connection.LastReplyCode(),
                              client.LastReplyText(), client.LastResponseCode());
        }
    }
    return true;
}

void TPostliftUploadThread::TakeAttemptResult(TEmlFileItem& item, bool uploaded, const std::string& code,
                                              const std::string& text, const std::string& responseCode) {
    item.SetUploadDone(uploaded);
    if (!uploaded) {
        ForgetInFlight(item);
        item.SetRefusal(text);
        if (const auto pushback = postlift::engine::PushbackOf(responseCode, text);
            pushback.kind != postlift::engine::PushbackKind::None) {
            TakePushback(Quoted(item.SrcFileName()), pushback, code,
                         postlift::engine::RefusalWords(responseCode, text));
            return;
        }
    } else {
        m_pushbacksInARow = 0;
    }
    Status(Quoted(item.SrcFileName()) + " アップロード" + (uploaded ? "成功" : "失敗") + " (" + code + ")");
    if (uploaded && item.HoldsNul() && !m_serverKeepsNul) {
        item.SetNulBytesMayChange(true);
        m_run.WriteStatus(kImapPrefix + Quoted(item.SrcFileName()) +
                              " holds NUL bytes: this server (no BINARY) may store other bytes in their place",
                          StatusHide::HistoryOnly());
    }
    // The server's words, for the history: the status text carries only the reply code.
    if (!uploaded && !text.empty() && text != code) {
        m_run.WriteStatus(kImapPrefix + Quoted(item.SrcFileName()) + " " + text, StatusHide::HistoryOnly());
    }
    RaiseState(item, uploaded ? UploadState::Uploaded : UploadState::AttemptFailed);
    if (uploaded) return;
    item.SetRetryCount(item.RetryCount() + 1);
    // A cancel does not sit out the wait: no further attempt follows it.
    if (item.RetryCount() < FSettings.RetryCount && !Terminated()) {
        Status(Quoted(item.SrcFileName()) + " リトライを待機しています");
        (void)Pause(FSettings.RetryPause * item.RetryCount());
    }
}

void TPostliftUploadThread::TakePushback(const std::string& quoted, const postlift::engine::Pushback& pushback,
                                         const std::string& code, const std::string& text) {
    const std::string subject = quoted.empty() ? std::string() : quoted + " ";
    m_run.WriteStatus(kImapPrefix + subject + text, StatusHide::HistoryOnly());
    // No attempt is counted: the message itself was not refused.
    if (pushback.kind == postlift::engine::PushbackKind::SlowDown && ++m_pushbacksInARow <= kMaxPushbacksInARow) {
        if (m_lanesWanted > 1 && !m_fewerConnections) {
            m_connectionCap = m_lanesWanted - 1;
            m_fewerConnections = true;
            m_run.WriteStatus(std::string(kImapPrefix) + "going on with " + std::to_string(m_connectionCap) +
                                  (m_connectionCap == 1 ? " connection" : " connections"),
                              StatusHide::HistoryOnly());
        }
        const auto backoff = FSettings.RetryPause * (1 << std::min(m_pushbacksInARow - 1, kLongestBackoffDoubling));
        const auto wait = std::min(pushback.suggested.count() > 0 ? pushback.suggested : backoff, kLongestPushbackWait);
        Status(subject + "サーバーの求めにより待機しています (" + code + ")");
        m_run.WriteStatus(std::string(kImapPrefix) + "the server asks to slow down: waiting " +
                              std::to_string(wait.count()) + " ms, then " +
                              (quoted.empty() ? "connecting again" : "sending " + quoted + " again"),
                          StatusHide::HistoryOnly());
        (void)Pause(wait);
        return;
    }
    // A quota or a daily limit, or a server that kept asking to slow down: the pass ends, nothing failed.
    const bool gmail = postlift::engine::PresetOf(FSettings.Provider).provider == postlift::engine::Provider::Gmail;
    Status("サーバーの受け入れ上限に達したため中断しました");
    m_run.WriteStatus(std::string(kImapPrefix) + "the server takes no more mail for now (" + code + " " + text +
                          "): nothing failed and nothing went on the skip list; run the upload again later" +
                          (gmail ? " (Gmail takes 500 MB of uploads a day)" : ""),
                      StatusHide::HistoryOnly());
    m_run.NoteServerLimit(code + " " + text);
    m_progress->Journal().HoldMark();
    Terminate();
}

postlift::net::ImapStatus TPostliftUploadThread::AppendItem(postlift::engine::ImapConnection& connection,
                                                            TEmlFileItem& item,
                                                            const postlift::net::TransferProgress& progress) {
    auto& client = connection.Client();
    if (item.Messages().empty()) {
        return client.Append(item.LabelName(), postlift::engine::AppendMessageOf(item), progress);
    }
    // A file of several messages: those not on the server yet, each to its own mailbox with its own date.
    for (auto& message : item.Messages()) {
        if (message.UploadDone) continue;
        const auto result = client.Append(message.LabelName, postlift::engine::AppendMessageOf(message), progress);
        if (result != postlift::net::ImapStatus::Ok) return result;
        message.UploadDone = true;
    }
    return postlift::net::ImapStatus::Ok;
}

std::filesystem::path TPostliftUploadThread::LocalSourceFolder() const {
    return m_ftpSource ? m_ftpSource->LocalFolder() : std::filesystem::path(FSettings.DataFolder);
}

void TPostliftUploadThread::FinishedFileAction(const TEmlFileItem& item) {
    auto& run = m_run;
    const std::string& backupFolder = FSettings.BackupFolder;
    std::error_code error;
    if (!std::filesystem::is_directory(backupFolder, error)) {
        run.WriteStatus("バックアップ - " + Quoted(backupFolder) + " フォルダが見つかりません",
                        StatusHide::UntilNext());
        return;
    }
    // For an FTP source, the copy downloaded by the listing pass.
    const auto finished = LocalSourceFolder() / item.SrcFileName();
    const auto target = std::filesystem::path(backupFolder) / item.SrcFileName();
    const int32_t type = FSettings.BackupType;
    bool done = false;
    if (type == kCopy || type == kMove) {
        run.WriteStatus("バックアップ - " + Quoted(item.SrcFileName()) + " 開始", StatusHide::UntilNext());
        // Held so that the start of another pass does not take the copy under way for a dead run's leftover.
        const postlift::platform::FileUpdateLock copying(target);
        done = type == kCopy ? FileCopy(finished, target, false, false) : FileMove(finished, target, false);
        run.WriteStatus("バックアップ - " + Quoted(item.SrcFileName()) + " " + Outcome(done), StatusHide::UntilNext());
    } else {
        run.WriteStatus("削除 - " + Quoted(item.SrcFileName()) + " 開始", StatusHide::UntilNext());
        done = type == kDelete && FileDeleteForce(finished);
        run.WriteStatus("削除 - " + Quoted(item.SrcFileName()) + " " + Outcome(done), StatusHide::UntilNext());
    }
    if (done && m_ftpSource && (type == kMove || type == kDelete)) {
        const bool deleted = m_ftpSource->DeleteFile(item.SrcFileName());
        run.WriteStatus("削除(FTP) - " + Quoted(item.SrcFileName()) + " " + Outcome(deleted), StatusHide::UntilNext());
    }
}
