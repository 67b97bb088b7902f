#include "crypto/base64.h"

#include <algorithm>
#include <array>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>

#include "crypto/utf16le.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadChar = '=';
constexpr int kPadValue = 64;
constexpr int kInvalidValue = 65;
constexpr std::size_t kReadSize = 3 * 2730;  // whole 3-byte groups, about 8 KiB
constexpr std::size_t kFlushSize = 8192;

// Collects output bytes (or characters, as one or two bytes) and writes them in chunks; Written()
// writes the rest and counts only what the stream accepted.
class ByteSink {
public:
    ByteSink(std::ostream& dest, bool twoByteChars) : m_dest(dest), m_twoByteChars(twoByteChars) {}

    void Put(char c) {
        m_buffer += c;
        if (m_twoByteChars) m_buffer += '\0';
        if (m_buffer.size() >= kFlushSize) Flush();
    }

    std::int64_t Written() {
        Flush();
        return m_written;
    }

private:
    void Flush() {
        if (m_buffer.empty()) return;
        if (m_dest.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()))) {
            m_written += static_cast<std::int64_t>(m_buffer.size());
        }
        m_buffer.clear();
    }

    std::ostream& m_dest;
    bool m_twoByteChars;
    std::string m_buffer;
    std::int64_t m_written = 0;
};

// Reads up to count bytes; fewer only at the end of the stream or on a read error.
std::string ReadBytes(std::istream& source, std::size_t count) {
    std::string bytes(count, '\0');
    source.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(source.gcount()));
    return bytes;
}

// Base64 characters of a one-byte or UTF-16LE text, one at a time. The form is decided by the
// first two bytes: a zero second byte means UTF-16LE, of which only the low bytes are read.
class CharSource {
public:
    explicit CharSource(std::istream& source) : m_source(source), m_buffer(ReadBytes(source, kFlushSize)) {
        m_width = m_buffer.size() >= 2 && m_buffer[1] == '\0' ? 2 : 1;
    }

    [[nodiscard]] bool Next(unsigned char& c) {
        if (m_buffer.size() - m_position < m_width) {
            m_buffer = m_buffer.substr(m_position) + ReadBytes(m_source, kFlushSize);
            m_position = 0;
            if (m_buffer.size() < m_width) return false;  // an odd byte of UTF-16 at the end is dropped
        }
        c = static_cast<unsigned char>(m_buffer[m_position]);
        m_position += m_width;
        return true;
    }

private:
    std::istream& m_source;
    std::string m_buffer;
    std::size_t m_position = 0;
    std::size_t m_width = 1;
};

void PutGroup(ByteSink& sink, std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0U; };
    const unsigned bits = byte(0) << 16 | byte(1) << 8 | byte(2);
    for (std::size_t i = 0; i < 4; ++i) {
        sink.Put(i <= bytes.size() ? kAlphabet[(bits >> (18 - 6 * i)) & 0x3F] : kPadChar);
    }
}

// Alphabet position of each byte value; 64 for the pad character, 65 for anything else.
constexpr std::array<int, 256> kCharValues = [] {
    std::array<int, 256> values{};
    values.fill(kInvalidValue);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    }
    values[static_cast<unsigned char>(kPadChar)] = kPadValue;
    return values;
}();

// Pad and invalid values (64, 65) take part in the arithmetic as they are; for encoder output the
// dropped bits are zero and this is ordinary base64. A trailing partial byte is kept only when not zero.
void DecodeGroup(const std::array<int, 4>& s, ByteSink& sink) {
    const auto put = [&](int value) { sink.Put(static_cast<char>(value & 0xFF)); };
    if (s[1] >= kPadValue) {
        put(s[0] << 2);
        return;
    }
    put(s[0] << 2 | s[1] >> 4);
    if (s[2] >= kPadValue) {
        if (((s[1] << 4) & 0xFF) != 0) put(s[1] << 4);
        return;
    }
    put(s[1] << 4 | s[2] >> 2);
    if (s[3] >= kPadValue) {
        if (((s[2] << 6) & 0xFF) != 0) put(s[2] << 6);
        return;
    }
    put(s[2] << 6 | s[3]);
}

}  // namespace

std::int64_t Base64EncodeStream(std::istream& source, std::ostream& dest, bool oneByteChars, std::int32_t lineLength) {
    const std::int32_t breakAt = lineLength / 4 * 4;
    std::int32_t lineCount = 0;
    ByteSink sink(dest, !oneByteChars);
    std::string chunk;
    do {
        chunk = ReadBytes(source, kReadSize);
        for (std::size_t at = 0; at < chunk.size(); at += 3) {
            if (breakAt > 0) {
                if (lineCount == breakAt) {
                    sink.Put('\r');
                    sink.Put('\n');
                    lineCount = 0;
                }
                lineCount += 4;
            }
            PutGroup(sink, std::string_view(chunk).substr(at, 3));
        }
    } while (chunk.size() == kReadSize);
    return sink.Written();
}

std::int64_t Base64DecodeStream(std::istream& source, std::ostream& dest) {
    CharSource chars(source);
    ByteSink sink(dest, false);
    std::int64_t invalid = 0;
    std::array<unsigned char, 4> group{};
    std::size_t count = 0;
    for (;;) {
        while (count < group.size() && chars.Next(group[count])) ++count;
        if (count > 0 && (group[0] == '\r' || group[0] == '\n')) {
            std::copy(group.begin() + 1, group.begin() + static_cast<std::ptrdiff_t>(count), group.begin());
            --count;
            continue;
        }
        if (count == 0) break;
        // A short last group is read as if padded; a single character carries no whole byte.
        std::array<int, 4> values{kPadValue, kPadValue, kPadValue, kPadValue};
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = kCharValues[group[i]];
            if (values[i] == kInvalidValue) ++invalid;
        }
        if (count >= 2) DecodeGroup(values, sink);
        if (count < group.size()) break;
        count = 0;
    }
    const std::int64_t written = sink.Written();
    return invalid > 0 ? -invalid : written;
}

std::string Base64EncodeToString(std::istream& source) {
    std::ostringstream text;
    Base64EncodeStream(source, text, true, 0);
    return std::move(text).str();
}

std::int64_t Base64DecodeString(const std::string& text, std::ostream& dest) {
    std::istringstream source(postlift::crypto::ToUtf16LeBytes(text));
    return Base64DecodeStream(source, dest);
}
