// Mailbox names in modified UTF-7, as servers list them and as the client sends them: whatever decodes encodes
// again and decodes to the same name, and every UTF-8 name encodes to a form that decodes back to it.

#include <string>

#include "common/utf.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "net/imap_encoding.h"

namespace postlift::fuzz {
namespace {

// Encodes a UTF-8 name and decodes it again.
std::string RoundTrip(std::string_view utf8) {
    std::string encoded;
    FUZZ_CHECK(net::EncodeModifiedUtf7(utf8, encoded));
    std::string decoded;
    FUZZ_CHECK(net::DecodeModifiedUtf7(encoded, decoded));
    return decoded;
}

}  // namespace

int FuzzImapUtf7(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    std::string decoded;
    if (net::DecodeModifiedUtf7(text, decoded)) {
        FUZZ_CHECK(common::IsValidUtf8(decoded));
        FUZZ_CHECK(RoundTrip(decoded) == decoded);
    }
    if (common::IsValidUtf8(text)) FUZZ_CHECK(RoundTrip(text) == text);
    std::string quoted;
    (void)net::QuoteImapString(text, quoted);
    (void)net::IsImapDateTime(text);
    return 0;
}

}  // namespace postlift::fuzz
