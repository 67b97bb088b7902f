#include "mail/encoded_words.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "common/text_utils.h"
#include "common/utf.h"
#include "mail/gmime_handles.h"

namespace postlift::mail {
namespace {

// Longer than RFC 2047 allows (75), for the mailers that write longer words; bounds the search for a charset.
constexpr std::size_t kMaxWordLength = 256;

// One "=?charset?encoding?payload?=" word, decoded to its charset's bytes.
struct EncodedWord {
    std::string charset;
    std::string bytes;
};

// Conversions to UTF-8 tried for a declared charset, most capable first: Japanese mail declares the base sets
// but uses the vendor extensions (circled digits, the NEC and IBM rows), which only the supersets map.
std::vector<std::string> ConversionsFor(std::string_view charset) {
    static const struct {
        std::string_view declared;
        std::vector<std::string> conversions;
    } kAliases[] = {
        {"shift_jis", {"CP932", "SHIFT_JIS"}},
        {"shift-jis", {"CP932", "SHIFT_JIS"}},
        {"sjis", {"CP932", "SHIFT_JIS"}},
        {"x-sjis", {"CP932", "SHIFT_JIS"}},
        {"windows-31j", {"CP932"}},
        {"cp932", {"CP932"}},
        {"euc-jp", {"EUC-JP-MS", "EUC-JP"}},
        {"x-euc-jp", {"EUC-JP-MS", "EUC-JP"}},
        {"iso-2022-jp", {"ISO-2022-JP", "ISO-2022-JP-3"}},
    };
    for (const auto& alias : kAliases) {
        if (SameTextAscii(alias.declared, charset)) return alias.conversions;
    }
    return {std::string(charset)};
}

// One iconv conversion to UTF-8, closed with its owner.
class Converter {
public:
    explicit Converter(const std::string& from) : m_cd(iconv_open("UTF-8", from.c_str())) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (Valid()) iconv_close(m_cd);
    }
    [[nodiscard]] bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    [[nodiscard]] iconv_t Get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// The bytes in UTF-8, or nullopt when no conversion takes all of them.
std::optional<std::string> ConvertToUtf8(const std::string& charset, const std::string& bytes) {
    for (const std::string& from : ConversionsFor(charset)) {
        const Converter cd(from);
        if (!cd.Valid()) continue;
        std::string out(bytes.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* next = out.data();
        std::size_t outLeft = out.size();
        // The final call with no input flushes a stateful charset (ISO-2022-JP) back to its initial state.
        if (iconv(cd.Get(), &in, &inLeft, &next, &outLeft) != static_cast<std::size_t>(-1) &&
            iconv(cd.Get(), nullptr, nullptr, &next, &outLeft) != static_cast<std::size_t>(-1)) {
            out.resize(out.size() - outLeft);
            if (common::IsValidUtf8(out)) return out;
        }
    }
    return std::nullopt;
}

std::optional<std::string> DecodeB(std::string_view payload) {
    if (payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
        std::string_view::npos) {
        return std::nullopt;
    }
    std::string out(payload.size(), '\0');
    int state = 0;
    guint32 save = 0;
    const std::size_t size =
        g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                                           reinterpret_cast<unsigned char*>(out.data()), &state, &save);
    out.resize(size);
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> DecodeQ(std::string_view payload) {
    std::string out;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '_') {
            out += ' ';
        } else if (payload[i] != '=') {
            out += payload[i];
        } else {
            const int high = i + 2 < payload.size() ? HexValue(payload[i + 1]) : -1;
            const int low = high >= 0 ? HexValue(payload[i + 2]) : -1;
            if (low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

// Reads an encoded word at the start of text; `length` receives how much of text it spans.
std::optional<EncodedWord> ReadEncodedWord(std::string_view text, std::size_t& length) {
    if (!text.starts_with("=?")) return std::nullopt;
    // Bounded searches keep a long header of "=?" without words linear: the charset is looked for near the
    // start, and the payload holds no "?".
    const std::size_t charsetEnd = text.substr(0, kMaxWordLength).find('?', 2);
    if (charsetEnd == std::string_view::npos || charsetEnd == 2 || charsetEnd + 2 >= text.size() ||
        text[charsetEnd + 2] != '?') {
        return std::nullopt;
    }
    const std::size_t payloadBegin = charsetEnd + 3;
    const std::size_t end = text.find('?', payloadBegin);
    if (end == std::string_view::npos || end + 1 >= text.size() || text[end + 1] != '=') return std::nullopt;
    const std::string_view payload = text.substr(payloadBegin, end - payloadBegin);
    if (payload.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
    // RFC 2231 adds a language after "*": "=?UTF-8*ja?B?...?=".
    std::string_view charset = text.substr(2, charsetEnd - 2);
    charset = charset.substr(0, charset.find('*'));
    const char encoding = text[charsetEnd + 1];
    std::optional<std::string> bytes = encoding == 'B' || encoding == 'b'   ? DecodeB(payload)
                                       : encoding == 'Q' || encoding == 'q' ? DecodeQ(payload)
                                                                            : std::nullopt;
    if (!bytes || charset.empty()) return std::nullopt;
    length = end + 2;
    return EncodedWord{std::string(charset), std::move(*bytes)};
}

// Where the character that starts at `at` ends: UTF-8 continuation bytes follow their lead byte; a CP932 lead
// byte takes one trail byte.
std::size_t CharacterEnd(std::string_view bytes, std::size_t at, bool cp932) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t end = at + 1;
    if (cp932) {
        const unsigned char lead = byte(at);
        if (((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && end < bytes.size()) ++end;
    } else {
        while (end < bytes.size() && (byte(end) & 0xC0) == 0x80) ++end;
    }
    return end;
}

}  // namespace

bool IsCp932Text(std::string_view bytes) { return ConvertToUtf8("CP932", std::string(bytes)).has_value(); }

std::string EncodeWords(std::string_view bytes, std::string_view charset) {
    constexpr std::size_t kMaxEncodedWord = 75;
    const std::string prefix = "=?" + std::string(charset) + "?B?";
    // Base64 comes in groups of 4 characters for 3 bytes.
    const std::size_t bytesPerWord = (kMaxEncodedWord - prefix.size() - 2) / 4 * 3;
    const bool cp932 = !SameTextAscii(charset, "UTF-8");
    std::string words;
    for (std::size_t at = 0; at < bytes.size();) {
        // At least one character, then as many more as fit.
        std::size_t end = CharacterEnd(bytes, at, cp932);
        while (end < bytes.size() && CharacterEnd(bytes, end, cp932) - at <= bytesPerWord) {
            end = CharacterEnd(bytes, end, cp932);
        }
        const GCharPtr base64(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data() + at), end - at));
        if (!words.empty()) words += "\n ";
        words += prefix + base64.get() + "?=";
        at = end;
    }
    return words;
}

std::string DecodeEncodedWords(std::string_view text, const std::function<std::string(std::string_view)>& plainToUtf8) {
    std::string result;
    std::string plain;       // text since the last encoded word, not yet converted
    std::string runCharset;  // the charset of the run of adjacent words being joined
    std::string runBytes;
    std::string runWritten;  // the run as written, for when it cannot be converted
    const auto flushRun = [&] {
        if (runWritten.empty()) return;
        const auto converted = ConvertToUtf8(runCharset, runBytes);
        result += converted ? *converted : plainToUtf8(runWritten);
        runCharset.clear();
        runBytes.clear();
        runWritten.clear();
    };
    const auto flushPlain = [&] {
        if (!plain.empty()) result += plainToUtf8(plain);
        plain.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = 0;
        const auto word = ReadEncodedWord(text.substr(at), length);
        if (!word) {
            plain += text[at++];
            continue;
        }
        const bool onlyBlanks = plain.find_first_not_of(" \t\r\n") == std::string::npos;
        if (!(onlyBlanks && !runWritten.empty())) {
            flushRun();
            flushPlain();
        }
        plain.clear();  // blanks between two encoded words
        if (!runWritten.empty() && !SameTextAscii(runCharset, word->charset)) flushRun();
        runCharset = word->charset;
        runBytes += word->bytes;
        runWritten += text.substr(at, length);
        at += length;
    }
    flushRun();
    flushPlain();
    return result;
}

}  // namespace postlift::mail
