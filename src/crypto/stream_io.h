#pragma once
// Whole-buffer reads and writes on standard streams; failures throw std::ios_base::failure.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace postlift::crypto {

// Streams are enciphered in chunks of this size, a multiple of the AES block size.
inline constexpr std::size_t kChunkSize = 8192;

// The stream's total size; its read position is kept. Throws when the stream cannot seek.
[[nodiscard]] std::int64_t StreamSize(std::istream& stream);

// Moves the read position to the start. Throws when the stream cannot seek.
void RewindForReading(std::istream& stream);

// Replaces buffer with up to maxBytes from the stream; fewer only at its end, after which the stream
// is left in a good state so that it can seek again. Throws on a read error.
void ReadUpTo(std::istream& stream, std::size_t maxBytes, std::string& buffer);

// Fills bytes completely or throws: a short read means a malformed or misplaced container.
void ReadExact(std::istream& stream, std::span<unsigned char> bytes);

void WriteAll(std::ostream& stream, std::string_view bytes);

}  // namespace postlift::crypto
