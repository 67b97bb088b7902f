/*
 * Folds the text into the hash byte by byte, relying on unsigned wraparound, then writes the
 * digits from the last to the first.
 */
#include "platform/fnv_hash.h"

#include <cstdint>

namespace postlift::platform {

std::string Fnv1a64Hex(std::string_view text) {
    constexpr std::uint64_t kOffsetBasis = 14695981039346656037ULL;
    constexpr std::uint64_t kPrime = 1099511628211ULL;
    std::uint64_t hash = kOffsetBasis;
    for (const char c : text) {
        // Without the cast, a negative char would sign-extend and flip the upper 56 bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= kPrime;
    }
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (auto it = hex.rbegin(); it != hex.rend(); ++it) {
        *it = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return hex;
}

}  // namespace postlift::platform
