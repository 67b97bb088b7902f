#pragma once
// An FTP session over libcurl: login, directory changes, listings, downloads, uploads and deletes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/curl_multi_transfer.h"
#include "net/curl_support.h"
#include "net/ftp_listing.h"

namespace postlift::net {

// Who opens the data connections: the server (passive, EPSV then PASV) or the client (active, EPRT then PORT
// to the address of the control connection).
enum class FtpMode { Passive, Active };

// Where and as whom to log in.
struct FtpLogin {
    std::string host;  // a name or an IPv4 address
    std::uint16_t port = 21;
    std::string user;
    std::string password;
    FtpMode mode = FtpMode::Passive;
};

// One FTP session on one libcurl easy handle, so that every command after Connect goes over the same control
// connection. Paths are absolute on the wire; names of entries are bare names. Binary transfers (TYPE I).
// Not shareable between threads.
class FtpClient {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{15000};
    // The longest wait for a reply or for the next data bytes.
    static constexpr std::chrono::milliseconds kReadTimeout{60000};

    explicit FtpClient(std::chrono::milliseconds readTimeout = kReadTimeout);
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Asked about once a second during every command and transfer; true ends it ("stopped on request").
    void SetStopCheck(TransferStopCheck stop) { m_stop = std::move(stop); }

    // Logs in (USER/PASS), reads FEAT and the login directory. A new Connect drops the old session first.
    [[nodiscard]] bool Connect(const FtpLogin& login);
    [[nodiscard]] bool Connected() const noexcept { return m_connected; }

    // An absolute path, or one relative to CurrentDir(); "." and ".." are resolved here. Checked on the server
    // with CWD; on false the current directory stays.
    [[nodiscard]] bool ChangeDir(std::string_view path);
    [[nodiscard]] bool ChangeDirUp();
    // Absolute, "/" after login on a server that shows the user's home as "/".
    [[nodiscard]] const std::string& CurrentDir() const noexcept { return m_currentDir; }

    // The current directory: MLSD when FEAT announced MLST, else LIST. Entries with unsafe names are left out;
    // `dropped` counts them and unreadable lines.
    [[nodiscard]] bool List(std::vector<FtpEntry>& entries, std::size_t& dropped);
    // RETR of a bare name in the current directory into localPath, which is replaced only by a complete file.
    [[nodiscard]] bool Download(std::string_view name, const std::filesystem::path& localPath);
    // localPath as a bare name in the current directory, replacing a file of that name only once it is whole: STOR
    // to PartialUploadName(name), then RNFR/RNTO. A server that refuses that name, or to rename over a file, gets a
    // plain STOR.
    [[nodiscard]] bool Upload(const std::filesystem::path& localPath, std::string_view name);
    // Where Upload stores name until it is whole; a session cut before the rename leaves it behind.
    [[nodiscard]] static std::string PartialUploadName(std::string_view name);
    // DELE of a bare name in the current directory.
    [[nodiscard]] bool Delete(std::string_view name);

    // The server's last reply code (e.g. 530 after a refused login, 550 for a missing directory); 0 before any.
    [[nodiscard]] long LastReplyCode() const noexcept { return m_lastReplyCode; }
    // Why the last call failed. Never holds the password.
    [[nodiscard]] const std::string& LastError() const noexcept { return m_lastError; }
    [[nodiscard]] bool HasMlsd() const noexcept { return m_hasMlsd; }

private:
    struct EasyHandleFree {
        void operator()(void* handle) const noexcept;
    };
    struct Request;

    [[nodiscard]] bool Perform(const Request& request);
    [[nodiscard]] bool Store(const std::filesystem::path& localPath, const std::string& name);
    [[nodiscard]] bool Rename(const std::string& from, const std::string& to);
    [[nodiscard]] std::string DirectoryUrl(const std::string& dir) const;
    [[nodiscard]] bool CheckName(std::string_view name);
    [[nodiscard]] bool Fail(std::string reason);
    void WipePassword() noexcept;

    std::unique_ptr<void, EasyHandleFree> m_handle;
    CurlMultiTransfer m_transfer;
    TransferStopCheck m_stop;
    std::chrono::milliseconds m_readTimeout;
    FtpLogin m_login;
    bool m_connected = false;
    bool m_hasMlsd = false;
    std::string m_currentDir = "/";
    long m_lastReplyCode = 0;
    std::string m_lastError;
};

}  // namespace postlift::net
