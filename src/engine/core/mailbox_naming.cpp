#include "engine/core/mailbox_naming.h"

#include "common/text_utils.h"

namespace postlift::engine {
namespace {

// INBOX is every server's, outside any prefix, in any letter case (RFC 3501 section 5.1).
bool IsInbox(const std::string& name) { return SameTextAscii(name, "INBOX"); }

}  // namespace

std::string MailboxNaming::NameToCreate(const std::string& name) const {
    if (name.empty()) return name;
    std::string levels;
    for (const char c : name) levels += c == '/' && !delimiter.empty() ? delimiter : std::string(1, c);
    if (prefix.empty() || IsInbox(levels) || levels.starts_with(prefix)) return levels;
    // A prefix "INBOX." names INBOX's children, whatever case the user writes INBOX in.
    if (levels.size() > prefix.size() && SameTextAscii(std::string_view(levels).substr(0, prefix.size()), prefix)) {
        return prefix + levels.substr(prefix.size());
    }
    return prefix + levels;
}

std::string MailboxNaming::ServerName(const std::string& name,
                                      const std::function<bool(const std::string&)>& exists) const {
    if (name.empty() || exists(name)) return name;
    std::string levels;
    for (const char c : name) levels += c == '/' && !delimiter.empty() ? delimiter : std::string(1, c);
    if (exists(levels)) return levels;
    const std::string created = NameToCreate(name);
    return exists(created) ? created : name;
}

}  // namespace postlift::engine
