#pragma once
// Text forms of IMAP command arguments: modified UTF-7 mailbox names, quoted strings, the APPEND date-time.

#include <string>
#include <string_view>

namespace postlift::net {

// RFC 3501 section 5.1.3: printable ASCII stays (with "&" as "&-"), everything else goes as "&" + base64 of
// UTF-16BE (with "," for "/") + "-". False for input that is not well-formed UTF-8.
[[nodiscard]] bool EncodeModifiedUtf7(std::string_view utf8, std::string& encoded);

// The reverse. False for anything a conforming server would not send: bytes outside printable ASCII, an
// unterminated or empty-but-not-"&-" shift, stray bits, an odd byte count, unpaired surrogates.
[[nodiscard]] bool DecodeModifiedUtf7(std::string_view encoded, std::string& utf8);

// text as an IMAP quoted string, with "\" and '"' escaped. False when text holds CR, LF, NUL or a byte
// above 0x7F, which a quoted string cannot carry (such text must go as a literal or be refused).
[[nodiscard]] bool QuoteImapString(std::string_view text, std::string& quoted);

// True for exactly "dd-Mon-yyyy hh:mm:ss +zzzz" (RFC 3501 date-time without its quotes): day as two digits
// or space and digit, an English month abbreviation, a numeric zone. Servers differ in what else they
// accept, and with LITERAL+ a refused date makes some read the message as commands, so check first.
[[nodiscard]] bool IsImapDateTime(std::string_view text);

}  // namespace postlift::net
