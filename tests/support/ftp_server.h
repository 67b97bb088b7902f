#pragma once
// A throwaway FTP server (pyftpdlib or vsftpd) for integration tests, started by tests/servers/ftp_server.py.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/temp_folder.h"

namespace postlift::test {

// pyftpdlib: quick, runs as root, MLSD and the DOS listing switchable. vsftpd: a real daemon with LIST only; the
// user and password of FtpServerOptions log in as a system user made for that one server.
enum class FtpDaemon { Pyftpdlib, Vsftpd };

// How a test wants its server; the defaults give a pyftpdlib server with MLSD and Unix-style LIST.
struct FtpServerOptions {
    std::string user = "mailer";
    std::string password = "s3cret-Pass";
    std::optional<std::pair<std::uint16_t, std::uint16_t>> passivePorts;
    bool mlsd = true;                 // false: FEAT without MLST, listings by LIST only (pyftpdlib; vsftpd has no MLSD)
    bool dosList = false;             // LIST in the DOS/IIS style (pyftpdlib only)
    bool cutUploads = false;          // each STOR truncates its file, then the session ends unstored (pyftpdlib only)
    bool renameOverFiles = true;      // false: RNTO refuses a target that exists (pyftpdlib only)
    bool refuseTmpNames = false;      // STOR of a name ending in ".tmp" refused (pyftpdlib only)
    std::uint32_t slowDownloads = 0;  // bytes a second for each download; 0: as fast as it goes (pyftpdlib only)
    std::optional<pid_t> ownerPid;    // the server stops when this process ends; default: this process
    FtpDaemon daemon = FtpDaemon::Pyftpdlib;
};

// An FTP server on 127.0.0.1 whose user sees Home() as "/", with private/docomo/mail/export in it; stopped
// and removed on destruction. For vsftpd that also removes the system user and the PAM service it made.
class FtpServer {
public:
    FtpServer() = default;
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;
    ~FtpServer();

    // Returns once the server greets on Port(). One start per object.
    [[nodiscard]] bool Start(const FtpServerOptions& options = {});
    // Returns once the server is gone; true also when it had already ended.
    [[nodiscard]] bool Stop();

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] const std::filesystem::path& Home() const { return m_home; }
    // Home() / "private/docomo/mail/export".
    [[nodiscard]] std::filesystem::path ExportDir() const;
    // The server's log, one line per login: pyftpdlib writes "USER '...' logged in.", vsftpd "[...] OK LOGIN:".
    [[nodiscard]] const std::filesystem::path& LogFile() const { return m_logFile; }
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }
    // After a failed Start: the server cannot run here at all (no root, no package); LastError says why.
    [[nodiscard]] bool Unavailable() const { return m_unavailable; }

    // Writes ExportDir() / name owned like ExportDir(), that is by the server's login user, so that the server
    // may overwrite and delete it. name is a bare file name.
    [[nodiscard]] bool PutFile(const std::string& name, std::string_view bytes);
    // "pyftpdlib" or "vsftpd", for test names and traces.
    [[nodiscard]] std::string ServerName() const;

private:
    std::unique_ptr<TempFolder> m_folder;
    std::filesystem::path m_stateDir;
    std::uint16_t m_port = 0;
    std::filesystem::path m_home;
    std::filesystem::path m_logFile;
    FtpDaemon m_daemon = FtpDaemon::Pyftpdlib;
    bool m_running = false;
    std::string m_lastError;
    bool m_unavailable = false;
};

}  // namespace postlift::test
