#pragma once
// One mail file of the current listing and its upload state.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "mail/imap_date_time.h"
#include "mail/wire_form.h"

// One message of a file that holds several (a vMessage file of a whole folder), prepared on its own.
struct TEmlFileMessage {
    std::string UploadFileName;
    std::string LabelName;
    postlift::mail::Imap4Date InternalDate;
    bool UploadDone = false;
    postlift::mail::WireForm Wire;
};

class TEmlFileItem {
public:
    // Only the bare name of the source file is kept.
    explicit TEmlFileItem(const std::string& srcFileName);
    TEmlFileItem(const TEmlFileItem&) = delete;
    TEmlFileItem& operator=(const TEmlFileItem&) = delete;

    const std::string& SrcFileName() const { return FSrcFileName; }
    std::string ExtractSrcFileName() const;

    const std::string& UploadFileName() const { return FUploadFileName; }
    void SetUploadFileName(std::string value) { FUploadFileName = std::move(value); }
    bool UploadFileIsTemp() const { return FUploadFileIsTemp; }
    void SetUploadFileIsTemp(bool value) { FUploadFileIsTemp = value; }
    const std::string& LabelName() const { return FLabelName; }
    void SetLabelName(std::string value) { FLabelName = std::move(value); }
    TDateTime MsgDate() const { return FMsgDate; }
    void SetMsgDate(TDateTime value) { FMsgDate = value; }
    // The internal date an APPEND carries; its text is empty when the message has none (the server's time is).
    const postlift::mail::Imap4Date& InternalDate() const { return FInternalDate; }
    std::string MsgDateStr() const { return FInternalDate.Text(); }
    void SetInternalDate(postlift::mail::Imap4Date value) { FInternalDate = value; }
    const std::string& Subject() const { return FSubject; }
    void SetSubject(std::string value) { FSubject = std::move(value); }
    const std::string& FromOrTo() const { return FFromOrTo; }
    void SetFromOrTo(std::string value) { FFromOrTo = std::move(value); }
    bool IsSend() const { return FIsSend; }
    void SetIsSend(bool value) { FIsSend = value; }
    int64_t Size() const { return FSize; }
    void SetSize(int64_t value) { FSize = value; }
    // What the file of a one-message item needs on the wire (a file of several keeps it per message).
    const postlift::mail::WireForm& Wire() const { return FWire; }
    void SetWire(const postlift::mail::WireForm& value) { FWire = value; }
    // A message of the item holds NUL, which only a server with BINARY stores unchanged.
    bool HoldsNul() const;
    // Whether a message of the item not on the server yet is larger than limit bytes as it goes on the wire.
    bool LargerOnTheWireThan(std::uint64_t limit) const;
    // Uploaded with NUL bytes to a server without BINARY, which may store other bytes in their place. Written by
    // the upload thread; read once the pass has ended.
    bool NulBytesMayChange() const { return FNulBytesMayChange; }
    void SetNulBytesMayChange(bool value) { FNulBytesMayChange = value; }
    // Written by the upload thread while the user interface may show them.
    int32_t RetryCount() const { return FRetryCount.load(std::memory_order_relaxed); }
    void SetRetryCount(int32_t value) { FRetryCount.store(value, std::memory_order_relaxed); }
    bool UploadDone() const { return FUploadDone.load(std::memory_order_relaxed); }
    void SetUploadDone(bool value) { FUploadDone.store(value, std::memory_order_relaxed); }
    // Uploaded by an earlier run, as the check on the server found: done without being sent.
    bool FoundOnServer() const { return FFoundOnServer.load(std::memory_order_relaxed); }
    void SetFoundOnServer(bool value) { FFoundOnServer.store(value, std::memory_order_relaxed); }
    int32_t ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int32_t value) { FItemIndex = value; }
    // A file of several messages: each of them, in file order; the item's own fields show the first. Empty for a
    // file of one message, which the item's own fields describe. The item is uploaded when all of them are.
    std::vector<TEmlFileMessage>& Messages() { return FMessages; }
    const std::vector<TEmlFileMessage>& Messages() const { return FMessages; }

    // Why the listing could not read the file (it cannot be opened, or its copy cannot be written); empty when it
    // was read. Such an item is ready but never sent: it goes to the skip list like a refused upload.
    const std::string& ReadError() const { return FListingFailed == ListingFailure::Read ? FListingError : NoText(); }
    void SetReadError(std::string value) { SetListingError(ListingFailure::Read, std::move(value)); }

    // Why the file of an FTP source could not be downloaded; empty when it was. Such an item is ready but neither
    // sent nor recorded: the next run lists it again. Setting one of the two listing failures clears the other.
    const std::string& FetchError() const { return FListingFailed == ListingFailure::Fetch ? FListingError : NoText(); }
    void SetFetchError(std::string value) { SetListingError(ListingFailure::Fetch, std::move(value)); }

    // Why the last attempt failed: the server's words, or our reason when it was refused before sending. Written by
    // the upload thread; read once the pass has ended.
    const std::string& Refusal() const { return FRefusal; }
    void SetRefusal(std::string value) { FRefusal = std::move(value); }

    // The hand-over from the listing thread to the upload thread: the listing thread sets it last,
    // after every other field, so the release store publishes them to the acquiring reader.
    bool Standby() const { return FStandby.load(std::memory_order_acquire); }
    void SetStandby(bool value) { FStandby.store(value, std::memory_order_release); }

private:
    // A file the listing cannot download is not read either: one text holds whichever failure it met, which keeps
    // the item small (a listing holds 100,000 of them).
    enum class ListingFailure : std::uint8_t { None, Read, Fetch };
    static const std::string& NoText();
    void SetListingError(ListingFailure failure, std::string value);

    std::string FSrcFileName;
    std::string FUploadFileName;
    std::string FLabelName;
    std::string FSubject;
    std::string FFromOrTo;
    std::string FListingError;
    std::string FRefusal;
    std::vector<TEmlFileMessage> FMessages;
    TDateTime FMsgDate = 0;
    int64_t FSize = 0;
    postlift::mail::Imap4Date FInternalDate;
    postlift::mail::WireForm FWire;
    int32_t FItemIndex = 0;
    std::atomic<int32_t> FRetryCount{0};
    std::atomic<bool> FStandby{false};
    std::atomic<bool> FUploadDone{false};
    std::atomic<bool> FFoundOnServer{false};
    bool FIsSend = false;
    bool FNulBytesMayChange = false;
    bool FUploadFileIsTemp = false;
    ListingFailure FListingFailed = ListingFailure::None;
};

using TEmlFileList = std::vector<std::unique_ptr<TEmlFileItem>>;
// The files a listing takes from its source.
inline constexpr char kMailFileMasks[] = "*.eml;*.vmg";
