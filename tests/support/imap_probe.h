#pragma once
// An IMAP client independent of ours (tests/servers/imap_probe.py) to check what a server stored.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace postlift::test {

// Where and as whom the inspector logs in (AUTHENTICATE PLAIN over implicit TLS on 127.0.0.1).
struct ImapAccount {
    std::uint16_t port = 0;
    std::filesystem::path caFile;  // the only CA trusted
    std::string user;
    std::string password;
    std::string serverName;  // name the certificate must be valid for; empty: 127.0.0.1
};

// One stored message as the independent client sees it.
struct InspectedMessage {
    std::uint32_t uid = 0;
    std::string internalDate;        // as the server sent it: "03-Mar-2009 05:05:07 +0000"
    std::string internalDateUtc;     // the same instant: "2009-03-03T05:05:07Z"
    std::vector<std::string> flags;  // without \Recent, which depends on who looked first
    std::uint64_t size = 0;          // RFC822.SIZE
    std::string sha256;              // lower-case hex of BODY[]
    std::string bytes;               // BODY[] itself; only when asked for
};

// One mailbox from LIST, with its messages if it can be selected.
struct InspectedMailbox {
    std::string name;                        // decoded from modified UTF-7, levels joined by "/"
    std::vector<std::string> attributes;     // as LIST gives them: \HasNoChildren, \Noselect, ...
    std::vector<InspectedMessage> messages;  // by UID
};

// Capabilities and every mailbox of one account.
struct ImapInspection {
    std::vector<std::string> greetingCapabilities;
    std::vector<std::string> capabilities;  // after login
    std::vector<InspectedMailbox> mailboxes;

    // The mailbox with this decoded name, or nullptr.
    [[nodiscard]] const InspectedMailbox* Find(std::string_view name) const;
};

// What kept the inspector from its answer.
enum class InspectError {
    None,
    Script,       // the script could not run or answered nonsense
    Connection,   // refused, reset, timed out
    Certificate,  // verification failed; see verifyCode
    Login,        // the server refused the credentials
    Imap,         // a command after login failed
    File,         // the file to append could not be read
};

// The last failure of an inspector, with the script's own message.
struct InspectFailure {
    InspectError error = InspectError::None;
    std::string message;
    int verifyCode = 0;  // OpenSSL's X509_V_ERR_* for Certificate
};

// Runs imap_probe.py for one account: reads everything, or appends a file to set up a state.
class ImapProbe {
public:
    explicit ImapProbe(ImapAccount account) : m_account(std::move(account)) {}

    // Every mailbox; with onlyMailbox set, the messages of that one alone (the others are listed without theirs).
    [[nodiscard]] bool Inspect(bool withBytes, ImapInspection& inspection, const std::string& onlyMailbox = {});
    // date: IMAP date-time text without quotes ("03-Mar-2009 14:05:07 +0900"); flags: "\\Seen \\Flagged".
    // Empty means none. Bare LF in the file is sent as CRLF. uid is 0 when the server gives no APPENDUID.
    [[nodiscard]] bool Append(const std::string& mailbox, const std::filesystem::path& file, const std::string& date,
                              const std::string& flags, std::uint32_t& uid);

    // Removes the messages with these UIDs from the mailbox for good (\Deleted, then EXPUNGE).
    [[nodiscard]] bool Delete(const std::string& mailbox, const std::vector<std::uint32_t>& uids);

    [[nodiscard]] const InspectFailure& LastFailure() const { return m_failure; }

private:
    // Runs one subcommand; values go as --option=value so that one beginning with "-" stays a value.
    [[nodiscard]] bool Run(const std::string& command, const std::vector<std::string>& options, nlohmann::json& answer);

    ImapAccount m_account;
    InspectFailure m_failure;
};

// A file's message as IMAP carries it: every line ended by CR LF.
[[nodiscard]] std::string WithCrLf(const std::string& bytes);

}  // namespace postlift::test
