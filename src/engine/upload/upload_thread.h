#pragma once
// The upload pass: appends each ready item to its mailbox, retries, records progress and handles finished files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/eml_file_item.h"
#include "engine/core/server_mailboxes.h"
#include "engine/core/status_hide.h"
#include "engine/core/upload_state.h"
#include "engine/core/worker_thread.h"
#include "engine/progress/progress_files.h"
#include "engine/upload/appended_message_check.h"
#include "engine/upload/ftp_source.h"
#include "engine/upload/lane_opener.h"
#include "engine/upload/source_progress.h"
#include "platform/file_lock.h"

namespace postlift::engine {
class AppendPipeline;
struct Pushback;
class ImapConnection;
}  // namespace postlift::engine
namespace postlift::net {
enum class ImapStatus;
struct TransferProgress;
}  // namespace postlift::net

class TPostliftUploadThread final : public TWorkerThread {
public:
    [[nodiscard]] EngineStage Stage() const override { return EngineStage::Upload; }
    // The items are the owner's, kept while this thread runs; the mailboxes as the listing run found them.
    TPostliftUploadThread(postlift::engine::RunContext& run, TEngineSettings settings, TEmlFileList& items,
                          std::shared_ptr<const postlift::engine::ServerMailboxes> mailboxes);
    ~TPostliftUploadThread() override;

protected:
    void Execute() override;

private:
    // The engine's BackupType: what happens to a finished file.
    enum BackupTypes : int32_t { kNoAction = 0, kCopy = 1, kMove = 2, kDelete = 3 };

    void RunPass();
    // A logged-in session, or null with the status texts of the failure.
    [[nodiscard]] std::unique_ptr<postlift::engine::ImapConnection> Connect();
    // The items, over a connected session that is renewed when it breaks; false when the pass ended without one
    // (a new session could not be had, or the server kept breaking it), with the status texts. What the server
    // answered is recorded however it ends.
    [[nodiscard]] bool UploadItems(std::unique_ptr<postlift::engine::ImapConnection>& connection);
    // One session's share of the items, with the extra connections it opens; false when it broke.
    [[nodiscard]] bool UploadOverConnections(postlift::engine::ImapConnection& connection);
    // After a broken session, unless the pass was stopped: the break taken (below) and a new session; false when
    // the pass cannot go on. connection is null after a failed connect.
    [[nodiscard]] bool RenewSession(std::unique_ptr<postlift::engine::ImapConnection>& connection);
    // What was under way is looked for before it is sent again, and a message that broke the session each time it
    // was sent alone goes on the skip list with the server's words.
    void TakeSessionBreak(postlift::engine::ImapConnection& connection);
    // How many connections the upload over this one uses: Connections as set, or when that is 0 as many as the
    // work left pays for; never more than the service allows one account.
    [[nodiscard]] std::int32_t LanesWanted(postlift::engine::ImapConnection& connection) const;
    // Starts opening count more connections beside the one uploading; the pipeline takes each once it is ready.
    void OpenLanesAlongside(std::int32_t count);
    void AdoptOpenedLanes(postlift::engine::AppendPipeline& pipeline);
    [[nodiscard]] bool UploadEachItem(postlift::engine::ImapConnection& connection,
                                      postlift::engine::AppendPipeline& pipeline);
    // An item that does not go through the pipeline: unreadable, bound for a missing mailbox, to be looked for on
    // the server, too large, or every item when one APPEND at a time is asked for. False when the connection broke.
    [[nodiscard]] bool UploadAlone(postlift::engine::ImapConnection& connection, TEmlFileItem& item);
    [[nodiscard]] bool GoesThroughPipeline(TEmlFileItem& item, postlift::engine::AppendPipeline& pipeline) const;
    // Puts the item into the pipeline, recorded as in flight first; false when the connection broke.
    [[nodiscard]] bool SendAhead(postlift::engine::ImapConnection& connection,
                                 postlift::engine::AppendPipeline& pipeline, std::size_t index);
    // The items whose answers are in, in upload order: recorded, or tried again one at a time when refused.
    [[nodiscard]] bool TakeAnswered(postlift::engine::ImapConnection& connection,
                                    postlift::engine::AppendPipeline& pipeline);
    // Sends what the pipeline gathered (unless the pass was cancelled) and takes every answer.
    [[nodiscard]] bool Drain(postlift::engine::ImapConnection& connection, postlift::engine::AppendPipeline& pipeline);
    // One item's attempts; false when the connection broke. alone: no other command is in flight on the
    // connection, so that a break during the attempt is this message's doing.
    [[nodiscard]] bool Attempt(postlift::engine::ImapConnection& connection, TEmlFileItem& item, bool alone);
    // The texts, event and retry count of one attempt's result, and the wait before the next. A refusal's code is
    // the reply code (or our reason) for the status text; its text the server's words, kept with the item.
    void TakeAttemptResult(TEmlFileItem& item, bool uploaded, const std::string& code, const std::string& text = {},
                           const std::string& responseCode = {});
    // A refusal that asks to slow down: a wait as told (or doubling from the retry pause), and the message goes
    // again without an attempt counted; one that says the server takes no more for now ends the pass cleanly.
    // quoted: the message's file name as status texts show it; empty for a session the server ended so.
    void TakePushback(const std::string& quoted, const postlift::engine::Pushback& pushback, const std::string& code,
                      const std::string& text);
    // An item that is not sent (unreadable, too large, one that breaks the session): failed, with no attempts left,
    // so that RecordOutcome puts it on the skip list.
    void GiveUpWithoutSending(TEmlFileItem& item);
    // After the item's last attempt: the mark or the skip list, and the finished-file action once recorded.
    void RecordOutcome(TEmlFileItem& item);
    // The APPEND of the item's message, or of those of its messages not yet on the server; Ok once all are.
    [[nodiscard]] postlift::net::ImapStatus AppendItem(postlift::engine::ImapConnection& connection, TEmlFileItem& item,
                                                       const postlift::net::TransferProgress& progress);
    // The target mailbox of each of the item's messages.
    [[nodiscard]] static std::vector<std::string> LabelsOf(const TEmlFileItem& item);
    // Whether the server has the target mailbox of each of the item's messages.
    [[nodiscard]] bool LabelsOnServer(const TEmlFileItem& item) const;
    // Whether a message of the item not on the server yet is larger than the server takes.
    [[nodiscard]] bool OverAppendLimit(const TEmlFileItem& item) const;
    void WaitUntilReady(const TEmlFileItem& item);
    void ReportError(const postlift::engine::ImapConnection& connection);
    void RaiseState(TEmlFileItem& item, postlift::engine::UploadState state);
    // During an APPEND: the bytes sent so far, as state 3, at a bounded rate.
    void ReportBytes(TEmlFileItem& item);
    // Callbacks that report the item's bytes while its message goes out.
    [[nodiscard]] postlift::net::TransferProgress ProgressOf(TEmlFileItem& item);
    void Status(const std::string& text, postlift::engine::StatusHide hide = postlift::engine::StatusHide::UntilNext());
    [[nodiscard]] static std::string Quoted(const std::string& name);
    // "完了" or "失敗", the end of a status text about saving, a backup or a deletion.
    [[nodiscard]] static std::string Outcome(bool succeeded);
    // For an FTP source the connection opened; stale files removed when the source is free; with items to
    // upload, the source locked and the progress read. False ends the pass.
    [[nodiscard]] bool PrepareSource();
    // Exclusive use of the source for the whole pass: a second pass on it would send every message again.
    [[nodiscard]] postlift::platform::FileLock::TryResult TryLockSource();
    // The status texts of a source that another pass holds or whose lock cannot be taken.
    void ReportLockRefusal(postlift::platform::FileLock::TryResult result);
    // Leftovers of runs that died: temporary files of atomic writes and partial backup copies.
    void RemoveStaleFiles();
    // The progress as it stands once the source is ours; false, with a status text, when it cannot be read.
    [[nodiscard]] bool ReadStartingProgress();
    // Whether the item is on the server already: uploaded by another pass since this list was made, or sent by
    // a pass that died before it could record the server's answer.
    [[nodiscard]] postlift::engine::AppendedCheck FindOnServer(postlift::engine::ImapConnection& connection,
                                                               TEmlFileItem& item);
    [[nodiscard]] bool NeedsServerCheck(const TEmlFileItem& item) const;
    // Whether the item may be on the server without its outcome recorded: in flight when the pass began, or when a
    // session of this pass broke.
    [[nodiscard]] bool OutcomeUnknown(const TEmlFileItem& item) const;
    // Before the first message a dead run had in flight is looked for: waits until what that run's connections
    // still carried has reached the server. False when the connection broke.
    [[nodiscard]] bool SettleDeadRun(postlift::engine::ImapConnection& connection);
    void TakeAsUploaded(TEmlFileItem& item);

    // Progress records, through the journal: before an APPEND the item is recorded as in flight; afterwards as
    // uploaded (mark, skip list) or, when refused, no longer in flight.
    [[nodiscard]] bool RecordInFlight(const TEmlFileItem& item);
    // The items after index that the pipeline will send soon join the in-flight names, to be written at once.
    void ReserveAhead(std::size_t index);
    void ForgetInFlight(const TEmlFileItem& item);
    // Writes the journal, with the status texts; a failure ends the pass.
    bool SaveProgress();
    // Why a progress file could not be written (a full disk, no right to write), for the history.
    void ReportSaveReason();
    // Writes the journal, then runs the finished-file actions of the items it recorded.
    [[nodiscard]] bool WriteJournal();
    // At the end of the pass: names reserved and never sent leave the in-flight names; everything is written.
    void EndProgress();
    [[nodiscard]] postlift::engine::ProgressStopCheck StopCheck() const;
    void FinishedFileAction(const TEmlFileItem& item);
    // Where the source's files and progress files are on this machine: the data folder, or for an FTP source the
    // temporary folder with the downloaded copies (progress files written there then go back to the server).
    [[nodiscard]] std::filesystem::path LocalSourceFolder() const;

    // FTP source: connects with the connection data in use and fetches the progress files; false ends the pass.
    [[nodiscard]] bool OpenFtp();
    void FtpStatus(const std::string& text);

    // Of an FTP source, open from the start of the pass to its end.
    std::unique_ptr<postlift::engine::FtpSource> m_ftpSource;
    int64_t FTotalSize = 0;
    int64_t FDoneSize = 0;
    int64_t m_reportedSize = 0;
    std::chrono::steady_clock::time_point m_reportedAt;
    // The source's lock: the mail folder itself, or for an FTP directory a named lock.
    postlift::platform::FolderLock m_folderLock;
    postlift::platform::FileLock m_ftpSourceLock;
    // Whether the messages whose outcome is unknown may be looked for now, and when the session that sent them was
    // last heard of (the progress file's time; for an FTP source, unknown, so the start of the pass).
    bool m_deadRunSettled = true;
    std::chrono::steady_clock::time_point m_deadRunWroteAt;
    // Once the source is ours and the pass has items.
    std::optional<postlift::engine::SourceProgress> m_progress;
    // Items visited by this pass: those listed when it began.
    std::size_t m_itemCount = 0;
    // The items before this index have their outcome recorded (or held), in upload order.
    std::size_t m_resolved = 0;
    // The item whose APPEND alone is under way; after a break, the one that broke the session.
    TEmlFileItem* m_sentAlone = nullptr;
    // How often each message, sent alone, broke the session.
    std::map<std::string, int> m_sessionBreaks;
    // Slow-down answers since the last message the server stored.
    int m_pushbacksInARow = 0;
    // Upload connections of this pass, open or being opened; after a slow-down, at most one fewer for the rest of
    // the pass (0: no cap), and whether the connections are to be opened again with that cap.
    std::int32_t m_lanesWanted = 1;
    std::int32_t m_connectionCap = 0;
    bool m_fewerConnections = false;
    // The connections besides the first: those being opened, and those the pipeline has taken.
    std::unique_ptr<postlift::engine::LaneOpener> m_laneOpener;
    std::vector<std::unique_ptr<postlift::engine::ImapConnection>> m_extraLanes;
    // Names in flight when a session of this pass broke.
    std::set<std::string> m_cutShortBySessionBreak;
    // The server announced BINARY: a message's NUL bytes go as a literal8 and are stored unchanged.
    bool m_serverKeepsNul = false;
    // The largest message the server takes (announced, or published for the service); 0 when unknown. In words
    // for the reason of a message over it.
    std::uint64_t m_sizeLimit = 0;
    std::string m_sizeLimitText;
    TEmlFileList& m_items;
    const std::shared_ptr<const postlift::engine::ServerMailboxes> m_mailboxes;
    // Uploaded items whose finished-file action waits for the mark to be written.
    std::vector<const TEmlFileItem*> m_awaitingAction;
};
