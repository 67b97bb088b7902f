#pragma once
// The upload pass's connection to an FTP source, open from the start of the pass to its end: the progress files
// fetched at the start and put back after each write, finished files deleted. The server holds the only lasting
// copy of the progress files; the pass works on local copies in the temporary folder.

#include <filesystem>
#include <string>
#include <vector>

#include "net/ftp_client.h"

namespace postlift::engine {

class FtpSource {
public:
    enum class OpenResult { NotConnected, ProgressFilesUnreadable, Opened };

    // directory: the source's directory on the server; localFolder: where the progress files are copied.
    FtpSource(std::string directory, std::filesystem::path localFolder);

    // Connects and downloads the server's progress files, where it has them. Partial uploads of them, left by a
    // run that died while putting one back, are removed only when the source is ours: another run may be storing
    // that copy now.
    [[nodiscard]] OpenResult Open(const net::FtpLogin& login, bool sourceIsOurs);
    // Stores a local progress file in the directory under its bare name, replacing the server's copy.
    [[nodiscard]] bool PutProgressFile(const std::filesystem::path& localPath);
    [[nodiscard]] bool DeleteFile(const std::string& name);

    [[nodiscard]] const std::filesystem::path& LocalFolder() const { return m_localFolder; }
    [[nodiscard]] const std::string& LastError() const { return m_client.LastError(); }
    [[nodiscard]] long LastReplyCode() const { return m_client.LastReplyCode(); }

private:
    [[nodiscard]] bool Ready() const { return m_client.Connected(); }
    [[nodiscard]] bool FetchProgressFiles(bool sourceIsOurs);
    void RemovePartialUpload(const std::vector<net::FtpEntry>& entries, const std::string& progressFile);

    std::string m_directory;
    std::filesystem::path m_localFolder;
    net::FtpClient m_client;
};

}  // namespace postlift::engine
