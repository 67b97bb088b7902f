#include "platform/text_file.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>

#include "common/utf.h"
#include "platform/unique_fd.h"

namespace postlift::platform {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct IconvCloser {
    void operator()(std::remove_pointer_t<iconv_t>* cd) const noexcept { iconv_close(cd); }
};
using IconvPtr = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Null when the C library has no such conversion.
IconvPtr OpenIconv(const char* to, const char* from) {
    // iconv_open reports failure as -1, not null; mapping it to null keeps the deleter from
    // calling iconv_close on an invalid handle.
    const iconv_t cd = iconv_open(to, from);
    return IconvPtr(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// Converts all of `input`. A sequence that does not convert (ill-formed, cut off at the end, or without a
// counterpart) is written as `substitute` and skipped by `skipLength(rest)` bytes (at least one).
std::string Convert(iconv_t cd, std::string_view input, std::string_view substitute,
                    std::size_t (*skipLength)(std::string_view)) {
    std::string output;
    output.reserve(input.size() * 3 / 2);
    char buffer[4096];
    // iconv's prototype takes char** but does not write through the input.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        // Saved at once, because append may allocate and change errno.
        const int error = errno;
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        // E2BIG only means that the buffer is full: its bytes are already appended and the next
        // pass goes on with an empty buffer. Any other error stops at the start of the bad
        // sequence, which is replaced and stepped over so that inLeft shrinks and the loop ends.
        if (result == static_cast<std::size_t>(-1) && error != E2BIG) {
            output += substitute;
            const std::size_t skip = std::min(inLeft, skipLength({in, inLeft}));
            in += skip;
            inLeft -= skip;
        }
    }
    return output;
}

// For CP932 input only one byte is dropped, so an ASCII character right after a stray lead byte
// can still be converted.
std::size_t SkipOneByte(std::string_view) { return 1; }

// One UTF-8 character: its lead byte and the continuation bytes after it.
std::size_t SkipOneUtf8Char(std::string_view rest) {
    std::size_t length = 1;
    // Skipping the whole character gives one "?" for it: an emoji with the bytes F0 9F 98 80 has
    // length 4 and fails once, not four times.
    while (length < rest.size() && (static_cast<unsigned char>(rest[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// Valid UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes) {
    if (common::IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    return common::Utf16ToUtf8(common::Utf8ToUtf16(bytes));
}

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // A trailing odd byte is left out of the loop: 42 30 41 in little-endian order gives the unit
    // 0x3042, and the 41 becomes one U+FFFD below.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    std::string text = common::Utf16ToUtf8(units);
    if (bytes.size() % 2 != 0) {
        text += kReplacementChar;
    }
    return text;
}

std::string EncodeUtf16(std::string_view utf8, bool bigEndian) {
    std::string bytes(bigEndian ? kUtf16BeBom : kUtf16LeBom);
    for (const char16_t unit : common::Utf8ToUtf16(utf8)) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

std::string DecodeCp932(std::string_view bytes) {
    const IconvPtr cd = OpenIconv("UTF-8", "CP932");
    // Without the converter every non-ASCII byte shows as U+FFFD rather than failing the read.
    return cd ? Convert(cd.get(), bytes, kReplacementChar, SkipOneByte) : SanitizeUtf8(bytes);
}

std::string EncodeCp932(std::string_view utf8) {
    const IconvPtr cd = OpenIconv("CP932", "UTF-8");
    // Without the converter the text stays UTF-8, which DecodeText reads back as such.
    return cd ? Convert(cd.get(), utf8, "?", SkipOneUtf8Char) : std::string(utf8);
}

[[nodiscard]] bool ReadAll(const std::filesystem::path& path, std::string& bytes) {
    // Opened without blocking and then refused unless regular: a FIFO would wait for a writer for ever, a device
    // holds no text.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!fd.Valid() || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    bytes = std::move(content);
    return true;
}

}  // namespace

std::string DecodeText(std::string_view bytes, TextEncoding& encoding) {
    if (bytes.starts_with(kUtf8Bom)) {
        encoding = TextEncoding::Utf8Bom;
        return SanitizeUtf8(bytes.substr(kUtf8Bom.size()));
    }
    if (bytes.starts_with(kUtf16LeBom)) {
        encoding = TextEncoding::Utf16Le;
        return DecodeUtf16(bytes.substr(kUtf16LeBom.size()), false);
    }
    if (bytes.starts_with(kUtf16BeBom)) {
        encoding = TextEncoding::Utf16Be;
        return DecodeUtf16(bytes.substr(kUtf16BeBom.size()), true);
    }
    // UTF-8 is tested before CP932 because its byte pattern is strict, while CP932 accepts many
    // byte pairs. The CP932 bytes 82 A0 fail here, since 82 cannot start a UTF-8 character; pure
    // ASCII passes and is reported as Utf8.
    if (common::IsValidUtf8(bytes)) {
        encoding = TextEncoding::Utf8;
        return std::string(bytes);
    }
    encoding = TextEncoding::Cp932;
    return DecodeCp932(bytes);
}

std::string EncodeText(std::string_view utf8, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8Bom:
            return std::string(kUtf8Bom) + std::string(utf8);
        case TextEncoding::Utf16Le:
            return EncodeUtf16(utf8, false);
        case TextEncoding::Utf16Be:
            return EncodeUtf16(utf8, true);
        case TextEncoding::Cp932:
            return EncodeCp932(utf8);
        case TextEncoding::Utf8:
            break;
    }
    return utf8.starts_with(kUtf8Bom) ? std::string(kUtf8Bom) + std::string(utf8) : std::string(utf8);
}

bool ReadTextFile(const std::filesystem::path& path, std::string& utf8, TextEncoding& encoding) {
    std::string bytes;
    if (!ReadAll(path, bytes)) {
        return false;
    }
    utf8 = DecodeText(bytes, encoding);
    return true;
}

std::vector<TextLine> SplitLineViews(std::string_view text) {
    std::vector<TextLine> lines;
    std::size_t start = 0;
    // Each pass takes one line and moves start past its end. "a\r\nb\rc" gives "a" with CRLF, then
    // "b" with the CR at index 4, then "c" with an empty end. After "a\n" start equals the size,
    // so no empty line follows. The texts and ends joined in order give the input again.
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back({text.substr(start), {}});
            break;
        }
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        const std::size_t endLength = crlf ? 2 : 1;
        lines.push_back({text.substr(start, end - start), text.substr(end, endLength)});
        start = end + endLength;
    }
    return lines;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    for (const TextLine& line : SplitLineViews(text)) {
        lines.emplace_back(line.text);
    }
    return lines;
}

}  // namespace postlift::platform
