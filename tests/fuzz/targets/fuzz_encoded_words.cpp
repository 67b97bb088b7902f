// Header text with RFC 2047 encoded words as mailers write it: the decoded text is valid UTF-8 whenever the
// text outside the words is made so, as the message adapter makes it.

#include <string>

#include "common/utf.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "mail/encoded_words.h"

namespace postlift::fuzz {

int FuzzEncodedWords(const std::uint8_t* data, std::size_t size) {
    const std::string decoded = mail::DecodeEncodedWords(
        AsText(data, size), [](std::string_view plain) { return common::Utf16ToUtf8(common::Utf8ToUtf16(plain)); });
    FUZZ_CHECK(common::IsValidUtf8(decoded));
    return 0;
}

}  // namespace postlift::fuzz
