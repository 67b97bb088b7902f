// Enciphered settings values as read from a settings file someone may have edited: the input's first line is
// the key material (pass phrase, or machine part), its rest the stored text or the raw container. Decoding
// never throws more than documented, and whatever is enciphered under that key deciphers to itself.

#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/utf.h"
#include "crypto/quarn_aes.h"
#include "crypto/stored_value.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"

namespace postlift::fuzz {
namespace {

void DecodeContainer(const TQuarnAES& cipher, const std::string& bytes) {
    std::istringstream container(bytes);
    std::stringstream plain;
    try {
        (void)cipher.DecodeStream(container, plain);
    } catch (const std::ios_base::failure&) {  // fewer than 40 bytes after the salt's start
    } catch (const std::runtime_error&) {      // OpenSSL failed
    }
}

void CheckStreamRoundTrip(const TQuarnAES& cipher, const std::string& bytes) {
    if (bytes.empty()) return;
    std::istringstream source(bytes);
    std::stringstream container;
    FUZZ_CHECK(cipher.EncodeStream(source, container));
    std::stringstream plain;
    FUZZ_CHECK(cipher.DecodeStream(container, plain) == static_cast<std::int64_t>(bytes.size()));
    FUZZ_CHECK(plain.str() == bytes);
}

// Stored values are texts: UTF-8, up to the first NUL.
void CheckTextRoundTrips(const TQuarnAES& cipher, const std::string& key, const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos || !common::IsValidUtf8(text)) return;
    FUZZ_CHECK(cipher.DecodeString(cipher.EncodeString(text)) == text);
    FUZZ_CHECK(crypto::DecodeBoundValue(crypto::EncodeBoundValue(text, key), key) == text);
}

}  // namespace

int FuzzCipherContainer(const std::uint8_t* data, std::size_t size) {
    std::string_view input = AsText(data, size);
    const std::string key(TakeLine(input));
    const std::string stored(input);
    const TQuarnAES cipher(key);
    (void)cipher.DecodeString(stored);
    (void)crypto::DecodeBoundValue(stored, key);
    (void)DecodeCredential(stored);
    (void)DecodeToken(stored, false);
    DecodeContainer(cipher, stored);
    CheckStreamRoundTrip(cipher, stored);
    CheckTextRoundTrips(cipher, key, stored);
    return 0;
}

}  // namespace postlift::fuzz
