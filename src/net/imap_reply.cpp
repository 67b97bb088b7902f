/*
 * Sorts a server line by its first word: "+" is a continuation, "*" an untagged reply, and
 * anything else must be a valid tag followed by OK, NO or BAD. The reply starts as Malformed with
 * the whole line as text, and its kind changes only when a form is recognised, so an early return
 * hands back that default. LiteralAtEnd stands apart and only tells whether a line announces more
 * bytes. Neither function keeps state between calls.
 */
#include "net/imap_reply.h"

#include <array>
#include <limits>

#include "common/text_utils.h"

namespace postlift::net {
namespace {

constexpr std::array<std::string_view, 5> kStatusWords = {"OK", "NO", "BAD", "PREAUTH", "BYE"};

// Splits off the first space-separated word; rest is what follows the space (empty when none).
std::string_view FirstWord(std::string_view text, std::string_view& rest) {
    const auto space = text.find(' ');
    rest = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // Without a space this is substr(0, npos), the whole text.
    return text.substr(0, space);
}

// The status word in upper case when word is one, else empty.
std::string StatusWord(std::string_view word) {
    for (const auto status : kStatusWords) {
        if (SameTextAscii(word, status)) return std::string(status);
    }
    return {};
}

// resp-text: an optional "[code]" and the text after it. A "[" without its "]" is plain text.
void ReadResponseText(std::string_view rest, ImapReply& reply) {
    if (!rest.empty() && rest.front() == '[') {
        if (const auto close = rest.find(']'); close != std::string_view::npos) {
            // "[UIDNEXT 5] done" gives the code "UIDNEXT 5" and the text "done". Just one space
            // after the bracket is dropped; further ones stay in the text.
            reply.code = rest.substr(1, close - 1);
            rest.remove_prefix(close + 1);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        }
    }
    reply.text = rest;
}

// RFC 3501 tag: ASTRING-CHAR except "+", i.e. no controls, space, ( ) { % * " \ or "+".
bool IsValidTag(std::string_view tag) {
    if (tag.empty()) return false;
    for (const char c : tag) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
        if (std::string_view("(){%*\"\\+").find(c) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

ImapReply ParseImapReply(std::string_view line) {
    ImapReply reply;
    reply.text = line;  // what a Malformed reply keeps; every other form sets its own text
    if (line.empty()) return reply;
    if (line.front() == '+') {
        reply.kind = ImapReplyKind::Continuation;
        line.remove_prefix(1);
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        reply.text = line;
        return reply;
    }
    std::string_view rest;
    const std::string_view first = FirstWord(line, rest);
    if (first == "*") {
        std::string_view afterWord;
        const std::string_view word = FirstWord(rest, afterWord);
        // A lone "*" or one followed by two spaces has no word and stays Malformed.
        if (word.empty()) return reply;
        reply.kind = ImapReplyKind::Untagged;
        reply.status = StatusWord(word);
        if (reply.status.empty()) {
            // Clears the whole line stored at the start. data keeps its first word, as in "12
            // EXISTS", because callers tell replies apart by it.
            reply.text.clear();
            reply.data = rest;
        } else {
            ReadResponseText(afterWord, reply);
        }
        return reply;
    }
    if (!IsValidTag(first)) return reply;
    std::string_view afterWord;
    const std::string status = StatusWord(FirstWord(rest, afterWord));
    if (status == "OK") {
        reply.kind = ImapReplyKind::TaggedOk;
    } else if (status == "NO") {
        reply.kind = ImapReplyKind::TaggedNo;
    } else if (status == "BAD") {
        reply.kind = ImapReplyKind::TaggedBad;
    } else {
        // PREAUTH and BYE also end here: they are status words, but do not count after a tag.
        return reply;
    }
    reply.tag = first;
    reply.status = status;
    ReadResponseText(afterWord, reply);
    return reply;
}

bool LiteralAtEnd(std::string_view line, std::uint64_t& size) {
    if (line.size() < 3 || line.back() != '}') return false;
    // Searching from the end skips braces earlier in the line. The next test refuses "{}", where
    // no digit stands between the two.
    const auto open = line.rfind('{');
    if (open == std::string_view::npos || open + 2 == line.size()) return false;
    std::uint64_t value = 0;
    for (const char c : line.substr(open + 1, line.size() - open - 2)) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as unsigned overflow would wrap silently to a small size.
        // With 1844674407370955161 read so far, a final 5 just fits and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // size is written only on success, so after false it still holds the caller's value.
    size = value;
    return true;
}

}  // namespace postlift::net
