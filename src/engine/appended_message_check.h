#pragma once
// After a crash between an APPEND and the record of its outcome: does the mailbox already hold the message?

#include <filesystem>
#include <string>

namespace postlift::net {
class ImapClient;
}

namespace postlift::engine {

enum class AppendedCheck { Present, Absent, Disconnected };

// Looks in mailbox (examined, then left again) for a message of the file's size (as the server counts it, every line end CR LF) whose header
// section is the file's, byte for byte; the file's Message-ID, when it has one, narrows the search first. Size
// and header together tell the message from others of its size and date, which a search alone does not.
[[nodiscard]] AppendedCheck FindAppendedMessage(net::ImapClient& client, const std::string& mailbox,
                                                const std::filesystem::path& file);
// The same in the mailbox the client has selected or examined already, for many files of one mailbox.
[[nodiscard]] AppendedCheck FindInSelectedMailbox(net::ImapClient& client, const std::filesystem::path& file);

}  // namespace postlift::engine
