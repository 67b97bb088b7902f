#include "engine/listing/file_list_thread.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/find_first.h"
#include "common/format.h"
#include "common/match_file_masks.h"
#include "common/text_utils.h"
#include "engine/core/run_context.h"
#include "engine/progress/progress_files.h"
#include "mail/imap_date_time.h"
#include "mail/mime_message.h"
#include "mail/vmessage.h"
#include "mail/wire_form.h"

using postlift::engine::StatusHide;

namespace {

constexpr char kListPrefix[] = "ファイル一覧 - ";
constexpr char kItemPrefix[] = "ファイル情報 - ";

bool FolderExists(const std::string& folder) {
    std::error_code error;
    return !folder.empty() && std::filesystem::is_directory(folder, error);
}

// Source choice: 0 folder, 1 FTP, 2 the folder when it exists, else FTP; any other value, the folder.
bool UsesFtp(int32_t dataPlaceType, const std::string& dataFolder) {
    return dataPlaceType == 1 || (dataPlaceType == 2 && !FolderExists(dataFolder));
}

}  // namespace

void TPostliftFileListThread::Execute() {
    ThreadDone = false;
    FTotalFileCount = 0;
    auto& run = m_run;
    run.SetFtpUse(UsesFtp(FSettings.DataPlaceType, FSettings.DataFolder));
    if (Terminated()) return;
    // Downloads, converted vMessage files and rewritten messages go there, never into the working directory.
    if (run.TempDirectory().empty()) {
        run.WriteStatus(std::string(run.FtpUse() ? kFtpListPrefix : kListPrefix) + "一時フォルダを作成できませんでした",
                        StatusHide::UntilNext());
        return;
    }
    if (run.FtpUse()) {
        ListFtpFolder();
    } else {
        ListLocalFolder();
    }
    // A stop leaves items unread: an upload beside the listing must not wait for them for ever, nor send or
    // record them (the next listing takes them again).
    for (TEmlFileItem* item : m_items) {
        if (!item->Standby()) MarkNotFetched(*item, "the listing was stopped before it read this file");
    }
}

bool TPostliftFileListThread::HandOver(TEmlFileList listed) {
    if (Terminated()) return false;
    m_items.clear();
    for (const auto& item : listed) m_items.push_back(item.get());
    m_run.HandOverFileList(*this, std::move(listed));
    return true;
}

std::string TPostliftFileListThread::ListedStatus(const char* prefix, std::size_t itemCount, int32_t totalFileCount) {
    return std::string(prefix) + "取得完了(" + FormatCount(static_cast<int64_t>(itemCount)) + "/" +
           FormatCount(totalFileCount) + ")";
}

std::string TPostliftFileListThread::ItemStatus(const char* prefix, std::size_t position, std::size_t count,
                                                const std::string& name, const char* state) {
    return std::string(prefix) + "[" + std::to_string(position) + "/" + std::to_string(count) + "]\"" + name + "\" " +
           state;
}

bool TPostliftFileListThread::NewFiles(const std::string& folder, TEmlFileList& listed) {
    postlift::engine::UploadMarkRecord record;
    std::vector<std::string> skipList;
    postlift::engine::ProgressFileProblem problem;
    if (!postlift::engine::ReadProgressFiles(std::filesystem::path(folder) / postlift::engine::kUploadMarkFileName,
                                             std::filesystem::path(folder) / postlift::engine::kSkipListFileName,
                                             record, skipList, problem)) {
        m_run.ReportUnreadableProgressFile(kListPrefix, std::move(problem));
        return false;
    }
    const std::string& mark = record.mark;
    const bool includeSkipFile = FSettings.IncludeSkipFile;

    const TMatchFileMasks masks(kMailFileMasks);
    TFindFirst finder(folder + "/*.*", true, false);
    const std::filesystem::path folderPath(folder);
    listed.clear();
    while (!Terminated() && finder.FileFind()) {
        ++FTotalFileCount;
        const auto& found = finder.SearchRec();
        // Only regular files (a link that leads to one too): a FIFO would hang the reader, and a directory, a
        // device or a dangling link holds no message.
        if (!found.isRegular || !masks.MatchMask(found.name)) continue;
        if (FSettings.ListEveryFile || postlift::engine::IsNewSinceMark(found.name, mark, skipList, includeSkipFile)) {
            // The item straight away, not a list of names first: 100,000 names would weigh some megabytes more.
            auto item = std::make_unique<TEmlFileItem>(found.name);
            item->SetUploadFileName((folderPath / found.name).string());
            item->SetSize(found.size);
            listed.push_back(std::move(item));
        }
    }
    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
        return postlift::engine::UploadsBefore(a->SrcFileName(), b->SrcFileName());
    });
    for (std::size_t i = 0; i < listed.size(); ++i) listed[i]->SetItemIndex(static_cast<int32_t>(i));
    return true;
}

void TPostliftFileListThread::ListLocalFolder() {
    auto& run = m_run;
    const std::string& folder = FSettings.DataFolder;
    if (!FolderExists(folder)) {
        run.WriteStatus(std::string(kListPrefix) + "フォルダが見つかりません", StatusHide::UntilNext());
        return;
    }
    run.WriteStatus(std::string(kListPrefix) + "取得中...", StatusHide::UntilNext());

    TEmlFileList listed;
    if (!NewFiles(folder, listed)) return;
    run.WriteStatus(ListedStatus(kListPrefix, listed.size(), FTotalFileCount),
                    StatusHide::After(std::chrono::seconds(12)));
    if (!HandOver(std::move(listed))) return;

    const auto& items = m_items;
    const std::size_t count = items.size();
    for (std::size_t i = 0; i < count && !Terminated(); ++i) {
        auto& item = *items[i];
        run.WriteStatus(ItemStatus(kItemPrefix, i + 1, count, item.SrcFileName(), "取得中..."),
                        StatusHide::HistoryOnly());
        ReadFileItem(item);
        run.WriteStatus(ItemStatus(kItemPrefix, i + 1, count, item.SrcFileName(), "取得完了"),
                        StatusHide::HistoryOnly());
    }
    ThreadDone = !Terminated();
}

void TPostliftFileListThread::ReadFileItem(TEmlFileItem& item) {
    if (Terminated()) return;
    auto& run = m_run;
    // A server stores an empty message, refuses it, or drops the session on it: such a file is never sent.
    std::error_code sizeError;
    if (std::filesystem::file_size(item.UploadFileName(), sizeError) == 0 && !sizeError) {
        MarkUnreadable(item, "it is empty (0 bytes): there is no message to send");
        return;
    }
    // Phones and file systems write the extension in either case; unconverted, the server would store the vMessage
    // wrapper as the message.
    std::vector<std::string> files = {item.UploadFileName()};
    bool converted = false;
    if (SameTextAscii(std::filesystem::path(item.UploadFileName()).extension().string(), ".vmg")) {
        std::vector<std::string> emls;
        if (!postlift::mail::ConvertVmgToEmls(item.UploadFileName(), run.TempDirectory(), emls)) {
            MarkUnreadable(item, "cannot write its messages into " + run.TempDirectory());
            return;
        }
        if (emls.empty() && postlift::mail::HasVMessageMarkers(item.UploadFileName())) {
            MarkUnreadable(item, "it is a vMessage file that holds no message");
            return;
        }
        if (!emls.empty()) {
            files = std::move(emls);
            converted = true;
        }
    }
    std::vector<PreparedMessage> messages;
    for (const std::string& file : files) {
        // Neither the source file nor a file downloaded from the server is changed: the latter is what a backup
        // keeps. A changed copy is named after the whole source name, so a.eml and a.vmg (or a.eml and a.EML)
        // cannot overwrite each other's copy, and its suffix differs from a conversion's (x.vmg.eml.tmp), which
        // a source named x.vmg.eml would otherwise share. A converted file is temporary already.
        const std::string copy =
            converted ? file
                      : (std::filesystem::path(run.TempDirectory()) / (item.SrcFileName() + ".rewritten.tmp")).string();
        PreparedMessage message;
        std::string error;
        if (!PrepareMessage(file, copy, message, error)) {
            MarkUnreadable(item, error);
            return;
        }
        NoteDateSource(item, message.dateSource);
        messages.push_back(std::move(message));
    }

    const PreparedMessage& first = messages.front();
    item.SetUploadFileName(first.uploadFileName);
    item.SetUploadFileIsTemp(converted || first.rewritten);
    item.SetMsgDate(first.msgDate);
    item.SetInternalDate(first.internalDate);
    item.SetSubject(first.subject);
    item.SetIsSend(first.isSend);
    item.SetLabelName(first.labelName);
    item.SetFromOrTo(first.fromOrTo);
    item.SetWire(first.wire);
    if (messages.size() > 1) {
        for (const auto& message : messages) {
            item.Messages().push_back(
                {message.uploadFileName, message.labelName, message.internalDate, false, message.wire});
        }
    }
    m_run.MarkReady(item);
    if (!Terminated()) run.RaiseFileData(*this, item);
}

bool TPostliftFileListThread::PrepareMessage(const std::string& file, const std::string& copy,
                                             PreparedMessage& prepared, std::string& error) {
    postlift::mail::MimeMessage message;
    if (!message.LoadFromFile(file)) {
        error = "cannot open it: " + message.LoadError();
        return false;
    }
    prepared.uploadFileName = file;
    prepared.msgDate = message.Date();
    prepared.dateSource = postlift::mail::MakeImap4Date(message, prepared.internalDate);
    prepared.subject = message.Subject();
    prepared.isSend = m_labelling.IsSendMail(message);
    prepared.labelName = m_labelling.TargetMailbox(message, prepared.isSend);

    // Steps above see the message as read; the address changes come after the mailbox has been chosen.
    bool changed = false;
    if (!Terminated() && FSettings.iModeConv) changed = m_labelling.SetiModeAddress(message);
    if (!Terminated() && FSettings.GmailContactUse) changed = m_labelling.SetGoogleContactTitle(message) || changed;
    // Raw 8-bit header bytes would reach most servers damaged; the listing still shows them as read above.
    if (!Terminated() && !FSettings.KeepRawHeaders) {
        changed = message.EncodeEightBitFields(m_labelling.Mailboxes().takesUtf8Headers) || changed;
    }
    prepared.fromOrTo = postlift::mail::MimeMessage::RenderAddresses(
        message.Addresses(prepared.isSend ? postlift::mail::AddressField::To : postlift::mail::AddressField::From));

    if (changed && !Terminated()) {
        if (!message.SaveToFile(copy)) {
            error = "cannot write its copy with the changed header fields to " + copy;
            return false;
        }
        prepared.uploadFileName = copy;
        prepared.rewritten = true;
    }
    // An unchanged file is read once more through the message's own handle, not opened again.
    if (!(prepared.rewritten ? postlift::mail::ScanWireForm(prepared.uploadFileName, prepared.wire)
                             : message.ScanWireForm(prepared.wire))) {
        error = "cannot read it";
        return false;
    }
    return true;
}

void TPostliftFileListThread::NoteDateSource(const TEmlFileItem& item, postlift::mail::DateSource source) {
    using postlift::mail::DateSource;
    const char* note = nullptr;
    switch (source) {
        case DateSource::DateField:
            return;
        case DateSource::DateFieldNoZone:
            note = "its Date field names no time zone known here: read as this machine's local time (TZ)";
            break;
        case DateSource::Received:
            note = "it has no usable Date field: the date of its newest Received field is its date";
            break;
        case DateSource::None:
            note = "it holds no date: the server's time becomes its date";
            break;
    }
    m_run.WriteStatus(std::string(kItemPrefix) + "\"" + item.SrcFileName() + "\" " + note, StatusHide::HistoryOnly());
}

void TPostliftFileListThread::MarkUnreadable(TEmlFileItem& item, const std::string& reason) {
    auto& run = m_run;
    run.WriteStatus(std::string(kItemPrefix) + "\"" + item.SrcFileName() + "\" を読み込めませんでした",
                    StatusHide::UntilNext());
    run.WriteStatus(std::string(kItemPrefix) + "\"" + item.SrcFileName() + "\" " + reason, StatusHide::HistoryOnly());
    item.SetReadError(reason);
    m_run.MarkReady(item);
    if (!Terminated()) run.RaiseFileData(*this, item);
}
