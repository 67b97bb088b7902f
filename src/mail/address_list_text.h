#pragma once
// Lexical work on address-list header values (RFC 5322 section 3.4) that does not need the MIME library:
// finding the addresses of a list and reading one that the strict parser rejects. Internal to src/mail.

#include <string>
#include <string_view>
#include <vector>

namespace postlift::mail {

// The addresses of a header value: split at commas outside quoted strings, comments and angle brackets.
// A group ("name: a, b;") stays one piece. Blank pieces are dropped.
[[nodiscard]] std::vector<std::string_view> SplitAddressList(std::string_view value);

// When the piece is a group, its member list (the text after the ':' without the closing ';').
[[nodiscard]] bool GroupMembers(std::string_view piece, std::string_view& members);

// An address read leniently: "phrase <address>", or a bare address with its comments dropped.
struct LooseAddress {
    std::string Phrase;   // quotes and comments removed, encoded words not yet decoded
    std::string Address;  // trimmed, otherwise as written
};
[[nodiscard]] LooseAddress ReadLooseAddress(std::string_view piece);

}  // namespace postlift::mail
