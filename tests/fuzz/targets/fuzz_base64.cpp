// Base64 text as stored cipher containers hold it (the first byte of the input picks the form and line length
// of the round trip, the rest is the text or the bytes): any text decodes without harm, and the encoding of any
// bytes, in either character form and with any line length, decodes to those bytes.

#include <sstream>
#include <string>

#include "crypto/base64.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"

namespace postlift::fuzz {
namespace {

std::string Decoded(const std::string& text) {
    std::istringstream source(text);
    std::ostringstream dest;
    FUZZ_CHECK(Base64DecodeStream(source, dest) >= 0);
    return std::move(dest).str();
}

void CheckRoundTrip(std::uint8_t options, const std::string& bytes) {
    const bool oneByteChars = (options & 1) != 0;
    const std::int32_t lineLength = options >> 1;
    std::istringstream source(bytes);
    std::ostringstream text;
    FUZZ_CHECK(Base64EncodeStream(source, text, oneByteChars, lineLength) ==
               static_cast<std::int64_t>(text.str().size()));
    FUZZ_CHECK(Decoded(text.str()) == bytes);

    std::istringstream again(bytes);
    FUZZ_CHECK(Decoded(Base64EncodeToString(again)) == bytes);
}

}  // namespace

int FuzzBase64(const std::uint8_t* data, std::size_t size) {
    const std::string input(AsText(data, size));
    std::istringstream source(input);
    std::ostringstream dest;
    (void)Base64DecodeStream(source, dest);
    std::ostringstream fromString;
    (void)Base64DecodeString(input, fromString);
    if (size > 0) CheckRoundTrip(data[0], input.substr(1));
    return 0;
}

}  // namespace postlift::fuzz
