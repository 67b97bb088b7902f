#pragma once
// After a crash between an APPEND and the record of its outcome: does the mailbox already hold the message?

#include <filesystem>
#include <string>

namespace postlift::net {
class ImapClient;
}

namespace postlift::engine {

enum class AppendedCheck { Present, Absent, Disconnected };

// Looks in mailbox for the message of file: by its Message-ID when it has one, else by size and the internal
// date that its APPEND carried (dateText). Without either nothing tells the message apart from others of its
// size, so it counts as absent: sending it again may duplicate it, judging wrongly would lose it.
[[nodiscard]] AppendedCheck FindAppendedMessage(net::ImapClient& client, const std::string& mailbox,
                                                const std::filesystem::path& file, const std::string& dateText);

}  // namespace postlift::engine
