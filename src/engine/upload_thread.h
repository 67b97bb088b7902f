#pragma once
// The upload pass: appends each ready item to its mailbox, retries, records progress and handles finished files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/worker_thread.h"

class TEmlFileItem;

namespace postlift::engine {
class ImapConnection;
}
namespace postlift::net {
class FtpClient;
}

class TPostliftUploadThread final : public TWorkerThread {
public:
    using TWorkerThread::TWorkerThread;
    ~TPostliftUploadThread() override;

protected:
    void Execute() override;

private:
    void RunPass();
    // The items, over a connected session; false when the connection broke (the pass then ends).
    [[nodiscard]] bool UploadItems(postlift::engine::ImapConnection& connection);
    // One item's attempts; false when the connection broke.
    [[nodiscard]] bool Attempt(postlift::engine::ImapConnection& connection, TEmlFileItem& item);
    void WaitUntilReady(const TEmlFileItem& item);
    void ReportError(const postlift::engine::ImapConnection& connection);
    void RaiseState(TEmlFileItem& item, int32_t stateIndex);
    void Status(const std::string& text, int32_t hideSec = 0);
    [[nodiscard]] bool SaveUploadMark(const TEmlFileItem& item);
    [[nodiscard]] bool SaveSkipFile(const TEmlFileItem& item);
    void FinishedFileAction(const TEmlFileItem& item);
    // Where the source's files and progress files are on this machine: the data folder, or for an FTP source the
    // temporary folder with the downloaded copies (progress files written there then go back to the server).
    [[nodiscard]] std::filesystem::path LocalSourceFolder() const;

    // FTP source: connects with the connection data in use and fetches the skip file; false ends the pass.
    [[nodiscard]] bool OpenFtp();
    // The server's skip file into the temporary folder, when it has one; false when the directory cannot be read.
    [[nodiscard]] bool FetchSkipFile();
    // Stores a local progress file in the FTP directory under its bare name, replacing the server's copy.
    [[nodiscard]] bool PutProgressFile(const std::filesystem::path& localPath);
    [[nodiscard]] bool DeleteFtpSourceFile(const std::string& name);
    [[nodiscard]] bool FtpReady() const;
    void FtpStatus(const std::string& text);

    // The FTP connection of an FTP source, open from the start of the pass to its end.
    std::unique_ptr<postlift::net::FtpClient> FIdFtp;
    int64_t FTotalSize = 0;
    int64_t FDoneSize = 0;
};
