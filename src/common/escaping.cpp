/*
 * Escapes and unescapes text from one table of pairs, which both directions share. The list form
 * uses the whole table, the plain form all but the last pair. Joining escapes each item before
 * adding separators, and splitting cuts at the separators before it unescapes; this order keeps a
 * ";" inside an item apart from one between items.
 */
#include "common/escaping.h"

#include <algorithm>
#include <array>
#include <span>

#include "common/text_utils.h"

namespace {

struct EscapePair {
    char plain;
    char letter;  // written after the backslash, lower case
};

// The last pair belongs to the list form only, where ";" separates the items.
constexpr std::array<EscapePair, 5> kEscapes{{{'\\', '\\'}, {'\r', 'r'}, {'\n', 'n'}, {'\t', 't'}, {';', 's'}}};

std::span<const EscapePair> Pairs(bool listForm) {
    // Relies on the ";" pair staying last in kEscapes; a new pair meant for both forms must go
    // before it.
    return std::span<const EscapePair>(kEscapes).first(listForm ? kEscapes.size() : kEscapes.size() - 1);
}

std::string Escape(std::string_view s, bool listForm) {
    const auto pairs = Pairs(listForm);
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        const auto pair = std::find_if(pairs.begin(), pairs.end(), [c](const EscapePair& p) { return p.plain == c; });
        if (pair == pairs.end()) {
            out += c;
        } else {
            out += '\\';
            out += pair->letter;
        }
    }
    return out;
}

// The pair whose letter follows a backslash at pos, in either case; nullptr for anything else, so an
// unknown pair keeps its backslash and the next character is read normally.
const EscapePair* EscapeAt(std::string_view s, std::size_t pos, std::span<const EscapePair> pairs) {
    // A backslash that ends the text has no letter and stands for itself; the test also keeps
    // s[pos + 1] within the text.
    if (s[pos] != '\\' || pos + 1 == s.size()) return nullptr;
    const char letter = static_cast<char>(postlift::common::ToLowerAscii(static_cast<unsigned char>(s[pos + 1])));
    const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const EscapePair& p) { return p.letter == letter; });
    // The pointer leads into kEscapes, not into the span, so it stays valid after the span is
    // gone.
    return pair == pairs.end() ? nullptr : &*pair;
}

std::string Unescape(std::string_view s, bool listForm) {
    const auto pairs = Pairs(listForm);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (const EscapePair* pair = EscapeAt(s, i, pairs)) {
            out += pair->plain;
            // Skips the letter too, so an escaped backslash followed by "n" gives a backslash and
            // "n", not a line feed.
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string EscapeText(std::string_view s) { return Escape(s, false); }

std::string UnescapeText(std::string_view s) { return Unescape(s, false); }

std::string JoinEscaped(const std::vector<std::string>& items) {
    std::string line;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) line += ';';
        // The items "a;b" and "c" become "a\sb;c".
        line += Escape(items[i], true);
    }
    return line;
}

void SplitEscaped(std::string_view line, std::vector<std::string>& items) {
    items.clear();
    if (line.empty()) return;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(';', start);
        // With no separator left, npos as the length takes the rest. "a;;b" gives "a", "" and "b",
        // and "a;" gives "a" and "".
        items.push_back(Unescape(line.substr(start, end == std::string_view::npos ? end : end - start), true));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}
