#pragma once
// Mailbox names as a user writes them in the settings and filters ("/" between levels, no namespace prefix) and as
// the server has them: "INBOX.携帯メール.2024" on a server whose personal namespace is "INBOX." with ".".

#include <functional>
#include <string>

namespace postlift::engine {

struct MailboxNaming {
    std::string prefix;     // of the server's personal namespace; empty when mailboxes live at the top
    std::string delimiter;  // the server's hierarchy delimiter; empty when unknown

    // The name the server knows for a user's name: itself when the server has it; else with "/" as the delimiter,
    // as it is or below the prefix, whichever the server has; the user's name when the server has none of them.
    [[nodiscard]] std::string ServerName(const std::string& name,
                                         const std::function<bool(const std::string&)>& exists) const;
    // Where a new mailbox of a user's name goes: levels joined by the delimiter, below the prefix.
    [[nodiscard]] std::string NameToCreate(const std::string& name) const;
};

}  // namespace postlift::engine
