#pragma once
// Header fields with raw 8-bit bytes made 7-bit, for servers that store such bytes damaged (one takes each for
// "X"): the words that hold them become RFC 2047 encoded words of the charset they are in, so that a reader
// shows the same text as before. Internal to src/mail.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace postlift::mail {

enum class FieldSyntax {
    Text,         // unstructured: Subject, Comments, X-* and the other fields unknown here
    AddressList,  // From, To and the other fields of mailboxes
    Structured,   // Message-ID, Received, Content-* and the like, where encoded words do not belong: left as written
};
[[nodiscard]] FieldSyntax SyntaxOfField(std::string_view name);

[[nodiscard]] bool HasEightBitBytes(std::string_view text);

// The unfolded value (no leading blank) with each run of words that hold 8-bit bytes written as encoded words,
// in the form the parser keeps raw values in: a leading space, folded (lines within 78 characters where the
// words allow; `nameLength` is the field name's, for the first line), ended by "\n". In an address list,
// quoted strings and comments become encoded words of their content; the addresses themselves stay as written.
// Bytes that are UTF-8 are written as UTF-8, else CP932 as Shift_JIS; any other bytes are read by `toUtf8`, as
// the message's reader reads them, and written as UTF-8.
[[nodiscard]] std::string EncodeEightBitValue(std::string_view value, FieldSyntax syntax, std::size_t nameLength,
                                              const std::function<std::string(std::string_view)>& toUtf8);

}  // namespace postlift::mail
