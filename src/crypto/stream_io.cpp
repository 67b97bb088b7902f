/*
 * Wraps seeking, reading and writing so that stream errors become exceptions. End of file is not
 * treated as an error in itself: the helpers clear it where a later seek or read needs a usable
 * stream.
 */
#include "crypto/stream_io.h"

#include <istream>
#include <ostream>

namespace postlift::crypto {

std::int64_t StreamSize(std::istream& stream) {
    // Only the end-of-file flag is removed, as tellg would fail with it set; earlier real failures
    // remain and are reported below.
    stream.clear(stream.rdstate() & ~std::ios::eofbit);
    const std::streampos position = stream.tellg();
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(position);
    if (position == std::streampos(-1) || end == std::streampos(-1) || !stream) {
        throw std::ios_base::failure("stream cannot seek");
    }
    return static_cast<std::int64_t>(end);
}

void RewindForReading(std::istream& stream) {
    stream.clear(stream.rdstate() & ~std::ios::eofbit);
    if (!stream.seekg(0)) throw std::ios_base::failure("stream cannot seek");
}

void ReadUpTo(std::istream& stream, std::size_t maxBytes, std::string& buffer) {
    buffer.resize(maxBytes);
    stream.read(buffer.data(), static_cast<std::streamsize>(maxBytes));
    buffer.resize(static_cast<std::size_t>(stream.gcount()));
    // Tested before the clear below, which would erase the error. A read that merely comes up
    // short sets the end and fail flags, and both must go.
    if (stream.bad()) throw std::ios_base::failure("stream read failed");
    if (stream.eof()) stream.clear();
}

void ReadExact(std::istream& stream, std::span<unsigned char> bytes) {
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(stream.gcount()) != bytes.size()) {
        throw std::ios_base::failure("stream ended inside the container header");
    }
}

void WriteAll(std::ostream& stream, std::string_view bytes) {
    if (!stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::ios_base::failure("stream write failed");
    }
}

}  // namespace postlift::crypto
