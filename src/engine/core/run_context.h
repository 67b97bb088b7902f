#pragma once
// What a stage's worker reaches of the run it belongs to: where it reports, where it hands its results over, and
// the little state the stages of a run share. The engine implements it; a worker knows nothing else of the engine.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/connection_failure.h"
#include "engine/core/eml_file_item.h"
#include "engine/core/engine_settings.h"
#include "engine/core/filters_and_contacts.h"
#include "engine/core/host_data.h"
#include "engine/core/progress_file_problem.h"
#include "engine/core/server_mailboxes.h"
#include "engine/core/status_hide.h"
#include "engine/core/upload_state.h"

class TWorkerThread;

namespace postlift::engine {

enum class FtpConnectAnswer { NoDialog, Confirmed, Cancelled };

class RunContext {
public:
    virtual ~RunContext() = default;

    // Any thread. Texts for the status line and the history, posted to the owner (the worker does not wait).
    virtual void WriteStatus(const std::string& text, StatusHide hide) = 0;
    virtual void WriteLog(const std::string& text) = 0;

    // Any thread, posted to the owner in order with the texts: an item is ready, an upload state of an item.
    virtual void RaiseFileData(TWorkerThread& sender, TEmlFileItem& item) = 0;
    virtual void RaiseFileUploadState(TWorkerThread& sender, TEmlFileItem& item, UploadState state, int64_t doneSize,
                                      int64_t totalSize) = 0;
    // Any thread; each returns when the owner's handler has run on the user-interface thread.
    // The listing's items, handed over whole: from here on the owner holds them, and the worker prepares them in
    // place (each one until it is ready).
    virtual void HandOverFileList(TWorkerThread& sender, TEmlFileList items) = 0;
    // The connection dialog over the values, which it may change; NoDialog when the owner has none.
    [[nodiscard]] virtual FtpConnectAnswer RaiseFtpConnectModal(THostData& host, bool& passive) = 0;
    // What the preparation stages found, kept by the engine for the later stages and the owner.
    virtual void HandOverMailboxes(ServerMailboxes mailboxes) = 0;
    virtual void HandOverFiltersAndContacts(FiltersAndContacts found) = 0;

    // Any thread: a stop of both slots later on the user-interface thread, unless the engine is gone by then.
    virtual void PostCancel() = 0;
    // Worker thread, as its last act: the end of the thread goes to the engine on the user-interface thread.
    virtual void PostThreadEnd(TWorkerThread& sender) = 0;

    // Any thread. Why the last IMAP connection failed, for a front end that explains more than the texts.
    virtual void NoteConnectionFailure(ConnectionFailure failure) = 0;
    // Upload thread. The server takes no more mail for now (a quota, a daily limit): the pass ends without a failure;
    // its words.
    virtual void NoteServerLimit(std::string words) = 0;
    // Any thread. A progress file that cannot be read as one stops the run: the status text names it, the
    // history says why and what to do.
    virtual void ReportUnreadableProgressFile(const std::string& prefix, ProgressFileProblem problem) = 0;

    // Listing thread: the item is prepared (or failed); wakes an upload waiting for it.
    virtual void MarkReady(TEmlFileItem& item) = 0;
    // Upload thread: waits until the item is ready or `stopped` says so, at most `limit`; false when neither came.
    [[nodiscard]] virtual bool WaitForReady(const TEmlFileItem& item, std::chrono::milliseconds limit,
                                            const std::function<bool()>& stopped) = 0;

    // Any thread. The FTP connection data in use: the stored settings until the connection dialog replaces them.
    [[nodiscard]] virtual THostData FtpTempHost() const = 0;
    [[nodiscard]] virtual bool FtpTempPassive() const = 0;
    virtual void SetFtpTempConnection(const THostData& host, bool passive) = 0;
    // Any thread. Whether the current listing takes its files from the FTP server.
    [[nodiscard]] virtual bool FtpUse() const = 0;
    virtual void SetFtpUse(bool value) = 0;
    // Any thread. "ftp://host:port/directory" for an FTP source, else the data folder without a trailing "/".
    [[nodiscard]] virtual std::string DataPlace(const TEngineSettings& settings) const = 0;

    // Any thread; fixed for the engine's life.
    [[nodiscard]] virtual const std::filesystem::path& IniFileName() const = 0;
    [[nodiscard]] virtual const std::string& TempDirectory() const = 0;
};

}  // namespace postlift::engine
