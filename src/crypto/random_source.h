#pragma once
// Random bytes and random key-salt text from OpenSSL's generator (thread-safe, no own state).

#include <cstdint>
#include <span>
#include <string>

// count characters picked uniformly from A-Z, a-z and 0-9; empty for count <= 0 or when the
// generator fails.
[[nodiscard]] std::string RandomAlnumString(std::int32_t count);

namespace postlift::crypto {

// Fills bytes with uniformly random bytes; throws std::runtime_error when the generator fails.
void FillRandom(std::span<unsigned char> bytes);

}  // namespace postlift::crypto
