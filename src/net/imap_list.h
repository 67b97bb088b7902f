#pragma once
// Reading one untagged LIST reply into a mailbox name.

#include <string>
#include <string_view>

namespace postlift::net {

// One mailbox of a LIST reply (RFC 3501 section 7.2.2).
struct ListEntry {
    std::string attributes;  // the parenthesised list as sent, e.g. "(\HasNoChildren \Noselect)"
    std::string delimiter;   // the hierarchy delimiter; empty for NIL (a flat namespace)
    std::string name;        // trimmed and decoded from modified UTF-7 (kept as sent when that fails)
};

// data is the untagged reply after "* ", literals joined in as "{n}" CR LF and n bytes. Its parts are
// "LIST", the attributes, the delimiter (quoted or NIL) and the name (atom, quoted or literal). False when
// data is no LIST reply or has fewer than those four parts.
[[nodiscard]] bool ParseListReply(std::string_view data, ListEntry& entry);

}  // namespace postlift::net
