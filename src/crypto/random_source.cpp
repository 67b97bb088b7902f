/*
 * Draws on OpenSSL's generator, either to fill a buffer or to build alphanumeric text. The text is
 * made by rejection sampling over pools of 64 bytes, refilled until enough characters have been
 * accepted.
 */
#include "crypto/random_source.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>
#include <string_view>

namespace postlift::crypto {

void FillRandom(std::span<unsigned char> bytes) {
    while (!bytes.empty()) {
        // RAND_bytes takes its length as an int, so a longer span is filled in several pieces.
        const std::size_t take = std::min<std::size_t>(bytes.size(), INT_MAX);
        if (RAND_bytes(bytes.data(), static_cast<int>(take)) != 1) throw std::runtime_error("no random bytes");
        bytes = bytes.subspan(take);
    }
}

}  // namespace postlift::crypto

std::string RandomAlnumString(std::int32_t count) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Bytes at or above the largest multiple of 62 are dropped, so that "byte % 62" is uniform.
    constexpr unsigned kAcceptBelow = 256 / kAlphabet.size() * kAlphabet.size();
    if (count <= 0) return {};
    std::string text;
    text.reserve(static_cast<std::size_t>(count));
    std::array<unsigned char, 64> pool{};
    try {
        while (text.size() < static_cast<std::size_t>(count)) {
            postlift::crypto::FillRandom(pool);
            for (const unsigned char byte : pool) {
                // The limit is 256 / 62 * 62 = 248: bytes 248 to 255 are skipped, and each
                // character is reached by exactly four of the others.
                if (byte >= kAcceptBelow) continue;
                text += kAlphabet[byte % kAlphabet.size()];
                if (text.size() == static_cast<std::size_t>(count)) break;
            }
        }
    } catch (const std::exception&) {
        // Characters gathered before the failure are discarded, so a caller gets the full length
        // or nothing.
        return {};
    }
    return text;
}
