#include "mail/eight_bit_fields.h"

#include <algorithm>
#include <vector>

#include "common/text_utils.h"
#include "common/utf.h"
#include "mail/encoded_words.h"

namespace postlift::mail {
namespace {

// Lines are folded at blanks once they would pass this width (RFC 5322 section 2.1.1).
constexpr std::size_t kFoldWidth = 78;

// A lexical piece of a field value.
struct Segment {
    enum class Kind { Blank, Atom, Quoted, Comment, Angle, Special } kind;
    std::string_view text;
    bool holdsAt = false;  // an atom with an "@" character: an address, or its local part
    bool closed = false;   // a quoted string or comment ended by its closing character
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads a value character by character: in CP932 a lead byte's trail byte may be "@" or "\\", which is no
// such character there.
class Characters {
public:
    Characters(std::string_view text, bool cp932) : m_text(text), m_cp932(cp932) {}

    // Where the character that starts at `at` ends.
    [[nodiscard]] std::size_t Next(std::size_t at) const {
        const auto lead = static_cast<unsigned char>(m_text[at]);
        const bool twoBytes = m_cp932 && ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
        return std::min(at + (twoBytes ? 2 : 1), m_text.size());
    }
    // Whether the character at `at` is that ASCII one.
    [[nodiscard]] bool Is(std::size_t at, char c) const { return m_text[at] == c; }

    // Where the piece opened at `at` ("\"", "(" or "<") ends: after its closing character, or at the end.
    [[nodiscard]] std::size_t DelimitedEnd(std::size_t at, bool& closed) const {
        closed = false;
        const char open = m_text[at];
        const char close = open == '"' ? '"' : open == '(' ? ')' : '>';
        int depth = open == '(' ? 1 : 0;
        for (std::size_t i = Next(at); i < m_text.size(); i = Next(i)) {
            if (open != '<' && Is(i, '\\')) {
                i = Next(i);
                if (i >= m_text.size()) break;
            } else if (open == '(' && Is(i, '(')) {
                ++depth;
            } else if (Is(i, close) && (open != '(' || --depth == 0)) {
                closed = true;
                return i + 1;
            }
        }
        return m_text.size();
    }

    // The text of [begin, end) with its quoting backslashes removed.
    [[nodiscard]] std::string Unquoted(std::size_t begin, std::size_t end) const {
        std::string text;
        for (std::size_t i = begin; i < end;) {
            if (Is(i, '\\') && i + 1 < end) ++i;
            const std::size_t next = std::min(Next(i), end);
            text.append(m_text.substr(i, next - i));
            i = next;
        }
        return text;
    }

private:
    std::string_view m_text;
    bool m_cp932;
};

// Text splits at blanks only; an address list also at quoted strings, comments, angle brackets and ",:;".
std::vector<Segment> Split(const Characters& characters, std::string_view value, bool addressList) {
    std::vector<Segment> segments;
    for (std::size_t at = 0; at < value.size();) {
        std::size_t end = characters.Next(at);
        Segment segment{Segment::Kind::Atom, {}};
        const char c = value[at];
        if (IsBlank(c)) {
            segment.kind = Segment::Kind::Blank;
            while (end < value.size() && IsBlank(value[end])) ++end;
        } else if (addressList && (c == '"' || c == '(' || c == '<')) {
            segment.kind = c == '"' ? Segment::Kind::Quoted : c == '(' ? Segment::Kind::Comment : Segment::Kind::Angle;
            end = characters.DelimitedEnd(at, segment.closed);
        } else if (addressList && (c == ',' || c == ':' || c == ';')) {
            segment.kind = Segment::Kind::Special;
        } else {
            const std::string_view stops = addressList ? " \t\"(<,:;" : " \t";
            segment.holdsAt = addressList && c == '@';
            for (; end < value.size() && stops.find(value[end]) == std::string_view::npos; end = characters.Next(end)) {
                if (addressList && value[end] == '@') segment.holdsAt = true;
            }
        }
        segment.text = value.substr(at, end - at);
        segments.push_back(segment);
        at = end;
    }
    return segments;
}

// The inside of a quoted string or comment, without its delimiters (the closing one may be missing), unquoted.
std::string Inside(const Characters& characters, std::string_view value, const Segment& segment) {
    const std::size_t begin = static_cast<std::size_t>(segment.text.data() - value.data()) + 1;
    const std::size_t end = begin - 1 + segment.text.size() - (segment.closed ? 1 : 0);
    return characters.Unquoted(begin, end);
}

bool LooksEncoded(const Segment& segment) {
    return segment.kind == Segment::Kind::Atom && segment.text.starts_with("=?") && segment.text.ends_with("?=");
}

// A word of a display name or of text that holds 8-bit bytes, and so is written as encoded words. An address or
// its local part ("...@" following at once) is no such word, nor is anything inside angle brackets.
bool IsEightBitWord(const std::vector<Segment>& segments, std::size_t i) {
    const Segment& segment = segments[i];
    if (!HasEightBitBytes(segment.text) || segment.holdsAt) return false;
    if (segment.kind != Segment::Kind::Atom && segment.kind != Segment::Kind::Quoted) return false;
    return i + 1 >= segments.size() || !segments[i + 1].text.starts_with('@');
}

class ValueWriter {
public:
    ValueWriter(std::size_t nameLength, const std::function<std::string(std::string_view)>& toUtf8)
        : m_width(nameLength + 2), m_toUtf8(toUtf8) {}

    void Blank(std::string_view blank) { m_blank += blank; }
    // The blank given last goes into the next piece instead.
    void DropBlank() { m_blank.clear(); }

    // Text as written; a special (",", ":", ";") needs no blank beside an encoded word.
    void Plain(std::string_view text, bool special) { Place(text, false, special); }

    // Text as encoded words, apart from the piece before it even where the value had no blank there.
    void Encoded(std::string_view bytes, std::string_view open = {}, std::string_view close = {}) {
        std::string charset = "UTF-8";
        std::string text(bytes);
        if (!common::IsValidUtf8(text)) {
            if (IsCp932Text(text)) {
                charset = "Shift_JIS";
            } else {
                text = m_toUtf8(text);
            }
        }
        Place(std::string(open) + EncodeWords(text, charset) + std::string(close), true, false);
    }

    [[nodiscard]] std::string Value() && { return " " + m_value + "\n"; }

private:
    void Place(const std::string_view text, bool encoded, bool special) {
        if (m_blank.empty() && !m_value.empty() && !special && !m_lastSpecial && (encoded || m_lastEncoded)) {
            m_blank = " ";
        }
        const std::size_t firstLine = std::min(text.find('\n'), text.size());
        if (!m_value.empty() && !m_blank.empty() && m_width + m_blank.size() + firstLine > kFoldWidth) {
            m_value += '\n';
            m_width = 0;
        }
        m_value += m_blank;
        m_value += text;
        const std::size_t lastBreak = text.rfind('\n');
        m_width =
            lastBreak == std::string_view::npos ? m_width + m_blank.size() + text.size() : text.size() - lastBreak - 1;
        m_blank.clear();
        m_lastEncoded = encoded;
        m_lastSpecial = special;
    }

    std::string m_value;
    std::string m_blank;  // written before the next piece, or where the line folds
    std::size_t m_width;
    bool m_lastEncoded = false;
    bool m_lastSpecial = false;
    const std::function<std::string(std::string_view)>& m_toUtf8;
};

}  // namespace

FieldSyntax SyntaxOfField(std::string_view name) {
    static constexpr std::string_view kAddressFields[] = {
        "From",
        "To",
        "Cc",
        "Bcc",
        "Reply-To",
        "Sender",
        "Resent-From",
        "Resent-To",
        "Resent-Cc",
        "Resent-Bcc",
        "Resent-Sender",
        "Disposition-Notification-To",
        "Return-Receipt-To",
        "Errors-To",
        "Mail-Followup-To",
    };
    static constexpr std::string_view kStructuredFields[] = {
        "Message-ID",
        "In-Reply-To",
        "References",
        "Date",
        "Received",
        "Return-Path",
        "Resent-Date",
        "Resent-Message-ID",
        "MIME-Version",
        "DKIM-Signature",
        "ARC-Seal",
        "ARC-Message-Signature",
        "Authentication-Results",
    };
    const auto named = [name](std::string_view known) { return SameTextAscii(known, name); };
    if (std::any_of(std::begin(kAddressFields), std::end(kAddressFields), named)) return FieldSyntax::AddressList;
    if (std::any_of(std::begin(kStructuredFields), std::end(kStructuredFields), named) ||
        SameTextAscii(name.substr(0, 8), "Content-")) {
        return FieldSyntax::Structured;
    }
    return FieldSyntax::Text;
}

bool HasEightBitBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string EncodeEightBitValue(std::string_view value, FieldSyntax syntax, std::size_t nameLength,
                                const std::function<std::string(std::string_view)>& toUtf8) {
    const Characters characters(value, !common::IsValidUtf8(value) && IsCp932Text(value));
    const std::vector<Segment> segments = Split(characters, value, syntax == FieldSyntax::AddressList);
    ValueWriter writer(nameLength, toUtf8);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        if (segment.kind == Segment::Kind::Blank) {
            writer.Blank(segment.text);
            continue;
        }
        if (segment.kind == Segment::Kind::Comment && HasEightBitBytes(segment.text)) {
            writer.Encoded(Inside(characters, value, segment), "(", ")");
            continue;
        }
        if (!IsEightBitWord(segments, i)) {
            writer.Plain(segment.text, segment.kind == Segment::Kind::Special);
            continue;
        }
        // One run of such words with the blanks between them, which a reader drops between encoded words. A blank
        // beside an encoded word of the value goes into the run for the same reason.
        std::string run;
        if (i >= 2 && segments[i - 1].kind == Segment::Kind::Blank && LooksEncoded(segments[i - 2])) {
            run = segments[i - 1].text;
            writer.DropBlank();
        }
        std::size_t last = i;
        while (true) {
            const Segment& word = segments[last];
            run += word.kind == Segment::Kind::Quoted ? Inside(characters, value, word) : std::string(word.text);
            if (last + 2 < segments.size() && segments[last + 1].kind == Segment::Kind::Blank &&
                IsEightBitWord(segments, last + 2)) {
                run += segments[last + 1].text;
                last += 2;
            } else {
                break;
            }
        }
        if (last + 2 < segments.size() && segments[last + 1].kind == Segment::Kind::Blank &&
            LooksEncoded(segments[last + 2])) {
            run += segments[++last].text;
        }
        writer.Encoded(run);
        i = last;
    }
    return std::move(writer).Value();
}

}  // namespace postlift::mail
