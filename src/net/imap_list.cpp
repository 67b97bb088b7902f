#include "net/imap_list.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "common/text_utils.h"
#include "net/imap_encoding.h"
#include "net/imap_reply.h"

namespace postlift::net {
namespace {

// One space-separated part of a reply: an atom or parenthesised list as sent, or a string's content.
struct Part {
    std::string text;
    bool isString = false;  // quoted or literal, so "NIL" is a name and not the NIL atom
};

// A quoted string starting at data[at] == '"'; at ends after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view data, std::size_t& at) {
    std::string text;
    for (++at; at < data.size(); ++at) {
        char c = data[at];
        if (c == '"') {
            ++at;
            return text;
        }
        if (c == '\\' && at + 1 < data.size()) c = data[++at];
        text += c;
    }
    return std::nullopt;
}

// A literal "{n}" CR LF and n bytes starting at data[at] == '{'.
std::optional<std::string> ReadLiteral(std::string_view data, std::size_t& at) {
    const auto close = data.find('}', at);
    std::uint64_t size = 0;
    if (close == std::string_view::npos || !LiteralAtEnd(data.substr(at, close - at + 1), size)) return std::nullopt;
    const std::size_t start = close + 3;
    if (data.substr(close + 1, 2) != "\r\n" || size > data.size() - start) return std::nullopt;
    at = start + size;
    return std::string(data.substr(start, size));
}

// A parenthesised list (nesting allowed, strings inside skipped whole) or an atom, as sent.
std::optional<std::string> ReadRaw(std::string_view data, std::size_t& at) {
    const std::size_t start = at;
    int depth = 0;
    for (; at < data.size(); ++at) {
        const char c = data[at];
        if (c == '"') {
            if (!ReadQuoted(data, at)) return std::nullopt;
            --at;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) return std::nullopt;
        } else if (c == ' ' && depth == 0) {
            break;
        }
    }
    if (depth != 0) return std::nullopt;
    return std::string(data.substr(start, at - start));
}

bool SplitParts(std::string_view data, std::vector<Part>& parts) {
    std::size_t at = 0;
    while (at < data.size()) {
        if (data[at] == ' ') {
            ++at;
            continue;
        }
        const char first = data[at];
        const std::optional<std::string> text = first == '"'   ? ReadQuoted(data, at)
                                                : first == '{' ? ReadLiteral(data, at)
                                                               : ReadRaw(data, at);
        if (!text) return false;
        parts.push_back({*text, first == '"' || first == '{'});
    }
    return true;
}

}  // namespace

bool ParseListReply(std::string_view data, ListEntry& entry) {
    std::vector<Part> parts;
    if (!SplitParts(data, parts) || parts.size() < 4 || parts[0].isString || !SameTextAscii(parts[0].text, "LIST")) {
        return false;
    }
    entry.attributes = parts[1].text;
    const bool noDelimiter = !parts[2].isString && SameTextAscii(parts[2].text, "NIL");
    entry.delimiter = noDelimiter ? std::string() : parts[2].text;
    // A quoted or literal name is data: blanks at its ends belong to it.
    const std::string& name = parts[3].text;
    if (!DecodeModifiedUtf7(name, entry.name)) entry.name = name;
    return true;
}

}  // namespace postlift::net
