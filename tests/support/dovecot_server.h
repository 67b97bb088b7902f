#pragma once
// A throwaway Dovecot IMAP server for integration tests, started by tests/servers/dovecot.py.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace postlift::test {

// The certificate the server presents; all come from the test CA except UnknownCa's.
enum class DovecotCert {
    Good,       // valid for 127.0.0.1 and localhost
    WrongHost,  // valid only for wrong.example
    UnknownCa,  // valid for 127.0.0.1, issued by a CA nobody trusts
};

// One account in the server's user file.
struct DovecotUser {
    std::string name;  // letters, digits and . - _ @ (Dovecot's default user name characters)
    std::string password;
};

// Which IMAP server: Dovecot, or one of the others people move mail to (started by cyrus.py, courier.py, with
// Dovecot's command line).
enum class ImapServerKind { Dovecot, Cyrus, Courier };
// "Dovecot", "Cyrus" or "Courier", for test names.
[[nodiscard]] const char* KindName(ImapServerKind kind);

// How a test wants its server; the defaults give a plain Dovecot that announces LITERAL+ and MULTIAPPEND. The
// capability switches, XOAUTH2 and rawlog are Dovecot's alone.
struct DovecotOptions {
    ImapServerKind kind = ImapServerKind::Dovecot;
    std::vector<DovecotUser> users;
    bool literalPlus = true;
    bool literalMinus = false;  // announced; what large hosted mailboxes offer instead of LITERAL+
    bool multiAppend = true;
    bool binary = true;                        // BINARY announced: literal8 in APPEND keeps NUL bytes
    bool fsync = true;                         // false: messages stored without a flush to the disk each
    std::optional<std::uint64_t> maxMailSize;  // APPEND of more bytes is refused with NO [LIMIT]
    bool startTls = false;                     // plain connections that must STARTTLS, instead of implicit TLS
    bool announceLimit = false;                // maxMailSize announced as APPENDLIMIT=N, as hosted servers do
    DovecotCert cert = DovecotCert::Good;
    std::string oauth2IntrospectionUrl;  // XOAUTH2 and OAUTHBEARER against this endpoint; empty: off
    bool rawlog = false;                 // record post-login sessions in RawlogDir() / user
    std::optional<pid_t> ownerPid;       // the server stops when this process ends; default: this process
};

// A Dovecot on 127.0.0.1 with implicit TLS and a temp folder of its own; stopped and removed on destruction.
class DovecotServer {
public:
    DovecotServer() = default;
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;
    ~DovecotServer();

    // Returns once the server greets on Port(). One start per object.
    [[nodiscard]] bool Start(const DovecotOptions& options);
    // Returns once every process of the server is gone; true also when it had already ended.
    [[nodiscard]] bool Stop();
    // Names are UTF-8; "/" separates levels.
    [[nodiscard]] bool CreateMailboxes(const std::string& user, const std::vector<std::string>& names);

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] const std::filesystem::path& CaFile() const { return m_caFile; }
    [[nodiscard]] const std::filesystem::path& LogFile() const { return m_logFile; }
    [[nodiscard]] const std::filesystem::path& RawlogDir() const { return m_rawlogDir; }
    // Where the user's messages are stored, one file each (Maildir): what the server keeps, whatever it answers.
    [[nodiscard]] std::filesystem::path MaildirOf(const std::string& user) const {
        return m_stateDir / "mail" / user / "Maildir";
    }
    [[nodiscard]] pid_t MasterPid() const { return m_masterPid; }
    // Kills the server's IMAP session processes (SIGKILL): every open session breaks, as when a server crashes on
    // what a client sent; the server takes new ones. The number killed.
    int KillSessions() const;
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }
    // After a failed Start: the server cannot run here at all (no root, no package); LastError says why.
    [[nodiscard]] bool Unavailable() const { return m_unavailable; }

private:
    [[nodiscard]] bool RunCommand(const std::vector<std::string>& args, nlohmann::json& answer);

    std::unique_ptr<TempFolder> m_folder;
    std::filesystem::path m_stateDir;
    std::uint16_t m_port = 0;
    std::filesystem::path m_caFile;
    std::filesystem::path m_logFile;
    std::filesystem::path m_rawlogDir;
    pid_t m_masterPid = 0;
    std::string m_script = "dovecot.py";
    bool m_running = false;
    std::string m_lastError;
    bool m_unavailable = false;
};

}  // namespace postlift::test
