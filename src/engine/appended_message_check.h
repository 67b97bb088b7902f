#pragma once
// After a crash between an APPEND and the record of its outcome: does the mailbox already hold the message?

#include <filesystem>
#include <string>

namespace postlift::net {
class ImapClient;
}

namespace postlift::engine {

enum class AppendedCheck { Present, Absent, Disconnected };

// Looks in mailbox (examined, then left again) for the file's message, as servers keep it: one of the file's
// Message-ID whose body begins as the file's (a server may change a header section: 8-bit bytes replaced, fields
// added); without a Message-ID, one of the file's date (else of its size) whose header section is the file's, byte
// for byte, which tells it from others of its date. Every line end counts as CR LF.
[[nodiscard]] AppendedCheck FindAppendedMessage(net::ImapClient& client, const std::string& mailbox,
                                                const std::filesystem::path& file);
// The same in the mailbox the client has selected or examined already, for many files of one mailbox.
[[nodiscard]] AppendedCheck FindInSelectedMailbox(net::ImapClient& client, const std::filesystem::path& file);

}  // namespace postlift::engine
