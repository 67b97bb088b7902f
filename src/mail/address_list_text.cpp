/*
 * Splits address-list text and reads single addresses with one shared character scanner, so that
 * separators inside quoted strings or comments are not taken for structure. Scan classifies the
 * characters, and FindPlain, DropComments and SplitAddressList act on what it reports.
 * GroupMembers and ReadLooseAddress each work on one piece of a list. Pieces and member lists are
 * views into the caller's text, which must outlive them, while a LooseAddress owns its strings.
 */
#include "mail/address_list_text.h"

#include "common/text_utils.h"

namespace postlift::mail {
namespace {

enum class CharKind { Plain, Quoted, Comment };

// Calls visit(index, kind) for every character, telling quoted strings (with their quotes) and comments (with
// their parentheses, nested) from the rest. A backslash escapes the next character inside both.
template <typename Visit>
void Scan(std::string_view text, Visit visit) {
    bool quoted = false;
    int commentDepth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted || commentDepth > 0) {
            // The kind is fixed before the state changes below, so a closing quote or parenthesis
            // still belongs to the string or comment it ends.
            const CharKind kind = quoted ? CharKind::Quoted : CharKind::Comment;
            // Both characters of an escape are reported here, so an escaped quote or parenthesis
            // never reaches the state changes; a backslash at the very end of the text is reported
            // alone.
            if (c == '\\' && i + 1 < text.size()) {
                visit(i, kind);
                visit(++i, kind);
                continue;
            }
            if (quoted && c == '"') quoted = false;
            if (!quoted && c == '(') ++commentDepth;
            if (!quoted && c == ')') --commentDepth;
            visit(i, kind);
        } else if (c == '"') {
            quoted = true;
            visit(i, CharKind::Quoted);
        } else if (c == '(') {
            commentDepth = 1;
            visit(i, CharKind::Comment);
        } else {
            visit(i, CharKind::Plain);
        }
    }
}

// The first plain occurrence of c, or npos.
std::size_t FindPlain(std::string_view text, char c) {
    std::size_t found = std::string_view::npos;
    Scan(text, [&](std::size_t i, CharKind kind) {
        if (found == std::string_view::npos && kind == CharKind::Plain && text[i] == c) found = i;
    });
    return found;
}

// The text without comments, trimmed. With `unquote`, quoted strings lose their quotes and escaping backslashes.
std::string DropComments(std::string_view text, bool unquote) {
    std::string result;
    bool escaped = false;
    Scan(text, [&](std::size_t i, CharKind kind) {
        const char c = text[i];
        if (kind == CharKind::Plain || (kind == CharKind::Quoted && !unquote)) {
            result += c;
        } else if (kind == CharKind::Quoted) {
            // In "a\"b" the backslash sets escaped and is dropped, the quote after it is then kept
            // as text, and the result is a"b.
            if (!escaped && (c == '"' || c == '\\')) {
                escaped = c == '\\';
                return;
            }
            escaped = false;
            result += c;
        }
    });
    return Trim(result);
}

}  // namespace

std::vector<std::string_view> SplitAddressList(std::string_view value) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    int angleDepth = 0;
    bool inGroup = false;
    const auto cut = [&](std::size_t end, std::size_t next) {
        const std::string_view piece = value.substr(start, end - start);
        if (!IsBlank(piece)) pieces.push_back(piece);
        start = next;
    };
    Scan(value, [&](std::size_t i, CharKind kind) {
        if (kind != CharKind::Plain) return;
        switch (value[i]) {
            case '<':
                ++angleDepth;
                break;
            case '>':
                // A stray '>' must not push the depth below zero, or later commas would no longer
                // split.
                if (angleDepth > 0) --angleDepth;
                break;
            case ':':
                if (angleDepth == 0) inGroup = true;
                break;
            case ';':
                if (angleDepth == 0 && inGroup) {
                    inGroup = false;
                    cut(i + 1, i + 1);  // the ';' stays with its group
                }
                break;
            case ',':
                if (angleDepth == 0 && !inGroup) cut(i, i + 1);
                break;
            default:
                break;
        }
    });
    // The last piece has no separator after it; an unclosed group or '<' also ends here, with the
    // rest of the text in one piece.
    cut(value.size(), value.size());
    return pieces;
}

bool GroupMembers(std::string_view piece, std::string_view& members) {
    const std::size_t colon = FindPlain(piece, ':');
    const std::size_t angle = FindPlain(piece, '<');
    // A '<' ahead of the first colon means the colon belongs to the address, as in <@a:b@c>, so
    // members is left untouched.
    if (colon == std::string_view::npos || (angle != std::string_view::npos && angle < colon)) return false;
    members = piece.substr(colon + 1);
    const std::size_t last = members.find_last_not_of(" \t\r\n");
    if (last != std::string_view::npos && members[last] == ';') members = members.substr(0, last);
    return true;
}

LooseAddress ReadLooseAddress(std::string_view piece) {
    const std::size_t open = FindPlain(piece, '<');
    // Quotes are kept here because they can be part of the address itself, as in "a b"@c.
    if (open == std::string_view::npos) return {"", DropComments(piece, false)};
    std::string_view address = piece.substr(open + 1);
    address = address.substr(0, address.find('>'));
    return {DropComments(piece.substr(0, open), true), Trim(address)};
}

}  // namespace postlift::mail
