// The FTP branch of the listing pass: the mail files and progress files live in one directory of the server.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/match_file_masks.h"
#include "common/text_utils.h"
#include "engine/core/ftp_login.h"
#include "engine/core/run_context.h"
#include "engine/listing/file_list_thread.h"
#include "engine/progress/progress_files.h"
#include "net/ftp_client.h"

using postlift::engine::StatusHide;

namespace {

using postlift::net::FtpClient;
using postlift::net::FtpEntry;
using postlift::net::FtpEntryKind;

constexpr const char* kListPrefix = TPostliftFileListThread::kFtpListPrefix;
constexpr char kFetchPrefix[] = "ファイル取得(FTP) - ";

std::string CodeText(const char* prefix, const char* text, const FtpClient& client) {
    return std::string(prefix) + text + "(CODE=" + std::to_string(client.LastReplyCode()) + ")";
}

// The error text, then the reason in words for the history: a network failure has no reply code.
void ReportError(postlift::engine::RunContext& run, const char* prefix, const FtpClient& client,
                 const std::string& reason) {
    run.WriteStatus(CodeText(prefix, "エラー", client), StatusHide::UntilNext());
    run.WriteStatus(prefix + reason, StatusHide::HistoryOnly());
}

}  // namespace

void TPostliftFileListThread::ListFtpFolder() {
    auto& run = m_run;
    const auto status = [&run](const std::string& text, StatusHide hide = StatusHide::UntilNext()) {
        run.WriteStatus(kListPrefix + text, hide);
    };
    status("ホストへ接続中...");
    FtpClient client;
    // A stop ends a download or listing under way within a second; the items not fetched are marked so.
    client.SetStopCheck([this] { return Terminated(); });
    if (!ConnectFtp(client)) return;

    status("ディレクトリを開いています...");
    if (!client.ChangeDir(FSettings.FtpDirectory)) {
        ReportError(run, kListPrefix, client, client.LastError());
        return;
    }
    status("取得しています...");
    std::vector<FtpEntry> entries;
    std::size_t dropped = 0;
    if (!client.List(entries, dropped)) {
        ReportError(run, kListPrefix, client, client.LastError());
        return;
    }
    if (dropped > 0)
        status("使用できない名前または読み取れない行を" + std::to_string(dropped) + "件飛ばしました",
               StatusHide::HistoryOnly());
    if (Terminated()) return;

    std::string mark;
    std::vector<std::string> skipList;
    if (!ReadFtpProgressFiles(client, entries, mark, skipList)) return;
    TEmlFileList listed = NewFtpItems(entries, mark, skipList);
    status(ListedStatus("", listed.size(), FTotalFileCount), StatusHide::After(std::chrono::seconds(12)));
    if (!HandOver(std::move(listed))) return;

    DownloadFtpItems(client);
    // A failed download ends the listing normally: the items it left are ready, as not downloaded.
    ThreadDone = !Terminated();
}

bool TPostliftFileListThread::ConnectFtp(FtpClient& client) {
    auto& run = m_run;
    const auto status = [&run](const char* text, StatusHide hide = StatusHide::UntilNext()) {
        run.WriteStatus(std::string(kListPrefix) + text, hide);
    };
    const auto reportReason = [&] { run.WriteStatus(kListPrefix + client.LastError(), StatusHide::HistoryOnly()); };

    THostData host = run.FtpTempHost();
    bool passive = run.FtpTempPassive();
    while (!Terminated()) {
        const auto answer = run.RaiseFtpConnectModal(host, passive);
        if (answer == postlift::engine::FtpConnectAnswer::NoDialog) break;
        if (answer == postlift::engine::FtpConnectAnswer::Cancelled) {
            status("キャンセル", StatusHide::After(std::chrono::seconds(5)));
            run.PostCancel();
            Terminate();
            return false;
        }
        status("接続中...");
        if (client.Connect(postlift::engine::FtpLoginFor(host, passive))) {
            status("接続完了");
            run.SetFtpTempConnection(host, passive);
            return !Terminated();
        }
        status("接続出来ませんでした");
        reportReason();
    }
    if (Terminated()) return false;
    // No dialog to ask: one attempt with the connection data in use.
    if (client.Connect(postlift::engine::FtpLoginFor(host, passive))) return !Terminated();
    // A server that answered but refused the login leaves the client not connected; no answer at all
    // (refused, unreachable, silent) is an error of the connection itself.
    const bool refused = client.LastReplyCode() != 0;
    run.WriteStatus(CodeText(kListPrefix, refused ? "接続できませんでした" : "エラー", client),
                    StatusHide::UntilNext());
    reportReason();
    return false;
}

bool TPostliftFileListThread::ReadFtpProgressFiles(FtpClient& client, const std::vector<FtpEntry>& entries,
                                                   std::string& mark, std::vector<std::string>& skipList) {
    const std::filesystem::path tempDir = m_run.TempDirectory();
    const bool includeSkipFile = FSettings.IncludeSkipFile;
    bool markRead = false;
    bool skipListRead = !includeSkipFile;
    // Downloaded under the fixed name; the server's own name is the one a user must look at.
    const auto fetch = [&](const FtpEntry& entry, const char* name, const auto& read) {
        const auto local = tempDir / name;
        if (!client.Download(entry.name, local)) {
            ReportError(m_run, kListPrefix, client, client.LastError());
            return false;
        }
        std::string problem;
        if (read(local, problem)) return true;
        m_run.ReportUnreadableProgressFile(kListPrefix,
                                           {std::filesystem::path(FSettings.FtpDirectory) / entry.name, problem});
        return false;
    };
    for (const auto& entry : entries) {
        if (entry.kind != FtpEntryKind::File) continue;
        if (!markRead && SameTextAscii(entry.name, postlift::engine::kUploadMarkFileName)) {
            postlift::engine::UploadMarkRecord record;
            const auto readMark = [&record](const std::filesystem::path& file, std::string& problem) {
                return postlift::engine::ReadUploadMarkFile(file, record, problem);
            };
            if (!fetch(entry, postlift::engine::kUploadMarkFileName, readMark)) return false;
            mark = record.mark;
            markRead = true;
        } else if (!skipListRead && SameTextAscii(entry.name, postlift::engine::kSkipListFileName)) {
            const auto readSkipList = [&skipList](const std::filesystem::path& file, std::string& problem) {
                return postlift::engine::ReadSkipList(file, skipList, problem);
            };
            if (!fetch(entry, postlift::engine::kSkipListFileName, readSkipList)) return false;
            skipListRead = true;
        }
        if (markRead && skipListRead) break;
    }
    return true;
}

TEmlFileList TPostliftFileListThread::NewFtpItems(const std::vector<FtpEntry>& entries, const std::string& mark,
                                                  const std::vector<std::string>& skipList) {
    const bool includeSkipFile = FSettings.IncludeSkipFile;
    const TMatchFileMasks masks(kMailFileMasks);
    std::vector<const FtpEntry*> newEntries;
    for (const auto& entry : entries) {
        if (entry.kind != FtpEntryKind::File || !masks.MatchMask(entry.name)) continue;
        ++FTotalFileCount;
        if (FSettings.ListEveryFile || postlift::engine::IsNewSinceMark(entry.name, mark, skipList, includeSkipFile)) {
            newEntries.push_back(&entry);
        }
    }
    std::stable_sort(newEntries.begin(), newEntries.end(), [](const FtpEntry* a, const FtpEntry* b) {
        return postlift::engine::UploadsBefore(a->name, b->name);
    });
    TEmlFileList items;
    for (const FtpEntry* entry : newEntries) {
        auto item = std::make_unique<TEmlFileItem>(entry->name);
        item->SetItemIndex(static_cast<int32_t>(items.size()));
        item->SetSize(static_cast<int64_t>(entry->size));
        items.push_back(std::move(item));
    }
    return items;
}

void TPostliftFileListThread::DownloadFtpItems(FtpClient& client) {
    auto& run = m_run;
    const auto& items = m_items;
    const std::size_t count = items.size();
    for (std::size_t i = 0; i < count && !Terminated(); ++i) {
        TEmlFileItem& item = *items[i];
        run.WriteStatus(ItemStatus(kFetchPrefix, i + 1, count, item.SrcFileName(), "ダウンロード中..."),
                        StatusHide::HistoryOnly());
        // The downloaded copy stays as the server sent it: it is what a backup keeps.
        const auto local = std::filesystem::path(run.TempDirectory()) / item.SrcFileName();
        if (!client.Download(item.SrcFileName(), local)) {
            ReportError(run, kFetchPrefix, client, client.LastError());
            // The downloads stop here; an upload pass must not wait for this item or the ones after it.
            for (std::size_t rest = i; rest < count; ++rest) MarkNotFetched(*items[rest], client.LastError());
            return;
        }
        run.WriteStatus(ItemStatus(kFetchPrefix, i + 1, count, item.SrcFileName(), "ダウンロード完了"),
                        StatusHide::HistoryOnly());
        item.SetUploadFileName(local.string());
        item.SetUploadFileIsTemp(true);
        ReadFileItem(item);
    }
}

void TPostliftFileListThread::MarkNotFetched(TEmlFileItem& item, const std::string& reason) {
    item.SetFetchError(reason.empty() ? "not downloaded" : reason);
    m_run.MarkReady(item);
    if (!Terminated()) m_run.RaiseFileData(*this, item);
}
