#pragma once
// A throwaway FTP server (pyftpdlib) for integration tests, started by tests/servers/ftp_server.py.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/temp_folder.h"

namespace postlift::test {

// How a test wants its server; the defaults give a server with MLSD and Unix-style LIST.
struct FtpServerOptions {
    std::string user = "mailer";
    std::string password = "s3cret-Pass";
    std::optional<std::pair<std::uint16_t, std::uint16_t>> passivePorts;
    bool mlsd = true;               // false: FEAT without MLST, listings by LIST only
    bool dosList = false;           // LIST in the DOS/IIS style
    std::optional<pid_t> ownerPid;  // the server stops when this process ends; default: this process
};

// An FTP server on 127.0.0.1 whose user sees Home() as "/", with private/docomo/mail/export in it; stopped
// and removed on destruction.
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
    // pyftpdlib's log: one "USER '...' logged in." line per login.
    [[nodiscard]] const std::filesystem::path& LogFile() const { return m_logFile; }
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }

private:
    std::unique_ptr<TempFolder> m_folder;
    std::filesystem::path m_stateDir;
    std::uint16_t m_port = 0;
    std::filesystem::path m_home;
    std::filesystem::path m_logFile;
    bool m_running = false;
    std::string m_lastError;
};

}  // namespace postlift::test
