#pragma once
// After a crash between an APPEND and the record of its outcome: does the mailbox already hold the message?

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "net/imap_client.h"

namespace postlift::engine {

enum class AppendedCheck { Present, Absent, Disconnected };

// Looks in mailbox (examined, then left again) for the file's message, as servers keep it: one of the file's
// Message-ID whose body begins as the file's (a server may change a header section: 8-bit bytes replaced, fields
// added); without a Message-ID, one of the file's date (else of its size) whose header section is the file's, byte
// for byte, which tells it from others of its date. Every line end counts as CR LF.
[[nodiscard]] AppendedCheck FindAppendedMessage(net::ImapClient& client, const std::string& mailbox,
                                                const std::filesystem::path& file);
// The same in the mailbox the client has selected or examined already.
[[nodiscard]] AppendedCheck FindInSelectedMailbox(net::ImapClient& client, const std::filesystem::path& file);

// The Message-ID and Date fields of every message of the selected mailbox, read with one FETCH, for many files of
// one mailbox: each is then looked for without a SEARCH of its own (some servers read every message for each).
class SelectedMailboxFields {
public:
    // Reads the fields; Ok with none known when the server would not give them (each file is then searched for).
    [[nodiscard]] net::ImapStatus Read(net::ImapClient& client);
    // FindInSelectedMailbox, with the candidates taken from the fields read.
    [[nodiscard]] AppendedCheck Find(net::ImapClient& client, const std::filesystem::path& file) const;

private:
    bool m_known = false;
    std::multimap<std::string, std::uint32_t> m_byMessageId;  // lower-case value -> message number
    std::multimap<std::string, std::uint32_t> m_byDate;
};

}  // namespace postlift::engine
