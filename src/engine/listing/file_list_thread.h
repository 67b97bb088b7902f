#pragma once
// Last stage of a listing run: lists the mail files that are new since the last upload and prepares each one.

#include <cstdint>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "engine/core/eml_file_item.h"
#include "engine/core/worker_thread.h"
#include "engine/listing/labelling.h"
#include "mail/imap_date_time.h"
#include "mail/wire_form.h"
#include "net/ftp_listing.h"

namespace postlift::net {
class FtpClient;
}

class TPostliftFileListThread final : public TWorkerThread {
public:
    [[nodiscard]] EngineStage Stage() const override { return EngineStage::Listing; }
    TPostliftFileListThread(postlift::engine::RunContext& run, TEngineSettings settings,
                            postlift::engine::Labelling labelling)
        : TWorkerThread(run, std::move(settings)), m_labelling(std::move(labelling)) {}

    static constexpr char kFtpListPrefix[] = "ファイル一覧(FTP) - ";

    // Files seen in the source, matching the masks or not.
    [[nodiscard]] int32_t TotalFileCount() const { return FTotalFileCount; }

    // Worker thread. Converts, parses, classifies and labels one item, then marks it ready (Standby). A file that
    // cannot be read is marked ready with its ReadError and a status text; the pass goes on with the next one.
    void ReadFileItem(TEmlFileItem& item);

protected:
    void Execute() override;

private:
    // What the listing learns of one message file.
    struct PreparedMessage {
        std::string uploadFileName;  // the file, or its copy with changed header fields
        bool rewritten = false;      // uploadFileName is that copy
        TDateTime msgDate = 0;
        postlift::mail::Imap4Date internalDate;
        postlift::mail::DateSource dateSource = postlift::mail::DateSource::None;
        std::string subject;
        bool isSend = false;
        postlift::mail::WireForm wire;
        std::string labelName;
        std::string fromOrTo;
    };
    // Parses, classifies and labels one message file, and writes the copy when its addresses change. False, with
    // the reason, when the file cannot be opened or the copy cannot be written.
    [[nodiscard]] bool PrepareMessage(const std::string& file, const std::string& copy, PreparedMessage& prepared,
                                      std::string& error);
    // A history text when the message's date is not its Date field as written.
    void NoteDateSource(const TEmlFileItem& item, postlift::mail::DateSource source);
    // The item is ready but failed: a status text names it, the history says why.
    void MarkUnreadable(TEmlFileItem& item, const std::string& reason);
    void ListLocalFolder();
    // The mark and skip list of a folder source: an item for each file of the folder that is new, in upload order.
    // False when a progress file exists but cannot be read: taken as empty, every file would count as new and be
    // sent again, or the skipped ones would be forgotten.
    [[nodiscard]] bool NewFiles(const std::string& folder, TEmlFileList& listed);

    // The FTP source: connect, list, read the progress files, create the items, then download each one.
    void ListFtpFolder();
    // Through the connection dialog when one is set, until connected or cancelled; false when the pass ends.
    [[nodiscard]] bool ConnectFtp(postlift::net::FtpClient& client);
    // The mark and skip list of an FTP source, downloaded into the temporary folder; false when the server lists
    // one that cannot be downloaded or read.
    [[nodiscard]] bool ReadFtpProgressFiles(postlift::net::FtpClient& client,
                                            const std::vector<postlift::net::FtpEntry>& entries, std::string& mark,
                                            std::vector<std::string>& skipList);
    [[nodiscard]] TEmlFileList NewFtpItems(const std::vector<postlift::net::FtpEntry>& entries, const std::string& mark,
                                           const std::vector<std::string>& skipList);
    // Unless stopped: the items go to the owner, and this thread prepares them in place from here on.
    [[nodiscard]] bool HandOver(TEmlFileList listed);
    // An error ends the downloads: that item and the later ones are marked ready as not downloaded.
    void DownloadFtpItems(postlift::net::FtpClient& client);
    void MarkNotFetched(TEmlFileItem& item, const std::string& reason);

    static std::string ItemStatus(const char* prefix, std::size_t position, std::size_t count, const std::string& name,
                                  const char* state);
    static std::string ListedStatus(const char* prefix, std::size_t itemCount, int32_t totalFileCount);

    const postlift::engine::Labelling m_labelling;
    // The items handed over, which the owner keeps while this thread runs.
    std::vector<TEmlFileItem*> m_items;
    int32_t FTotalFileCount = 0;
};
