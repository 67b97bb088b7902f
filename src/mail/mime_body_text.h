#pragma once
// The body text of a parsed message, decoded. Internal to src/mail.

#include <gmime/gmime.h>

#include <string>

namespace postlift::mail {

// A single-part text message: its text, transfer encoding and charset decoded. A multipart message: the
// decoded text of its inline text/plain parts, joined; users who filter on the body expect multipart mail
// (a phone's text with a photo attached, say) to match too. Anything else: empty. Always valid UTF-8.
[[nodiscard]] std::string DecodeBodyText(GMimeMessage* message, GMimeParserOptions* options);

}  // namespace postlift::mail
