#pragma once
// What the mailbox-list stage learns of the server: its mailboxes, how it names them, and what it announced.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/mailbox_naming.h"

namespace postlift::engine {

struct ServerMailboxes {
    std::vector<std::string> names;
    MailboxNaming naming;
    std::uint64_t appendLimit = 0;  // APPENDLIMIT; 0 when none was announced
    bool takesUtf8Headers = false;  // UTF8=ACCEPT: UTF-8 header fields are stored as they are

    // Whether the list holds name, letter case ignored.
    [[nodiscard]] bool Contains(const std::string& name) const;
    // A mailbox of the settings or a filter as the server's list names it (see MailboxNaming::ServerName).
    [[nodiscard]] std::string ServerName(const std::string& name) const;
};

}  // namespace postlift::engine
