// Finding messages already in a mailbox: EXAMINE, STATUS, SEARCH and FETCH of header sections.

#include <algorithm>

#include "common/text_utils.h"
#include "net/imap_client.h"
#include "net/imap_encoding.h"

namespace postlift::net {
namespace {

// The unsigned number at the start of text, and the rest after it; false when there is none.
bool TakeNumber(std::string_view& text, std::uint32_t& number) {
    std::size_t digits = 0;
    std::uint64_t value = 0;
    // Stops as soon as the value passes 32 bits, so the 64-bit sum cannot overflow however many
    // digits follow. "4294967296" ends the loop that way and is refused below, with text and
    // number unchanged.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && value <= 0xFFFFFFFFu) {
        value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || value > 0xFFFFFFFFu) return false;
    number = static_cast<std::uint32_t>(value);
    text.remove_prefix(digits);
    return true;
}

// The word must be followed by a space or the end, so "SEARCHED" does not count as "SEARCH".
bool StartsWithWord(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && SameTextAscii(text.substr(0, word.size()), word) &&
           (text.size() == word.size() || text[word.size()] == ' ');
}

}  // namespace

ImapStatus ImapClient::Examine(const std::string& mailbox) {
    std::string encoded;
    std::string quoted;
    // The order matters: the first step turns the name into printable ASCII, which the second can
    // then quote, escaping any quote or backslash left in it.
    if (!EncodeModifiedUtf7(mailbox, encoded) || !QuoteImapString(encoded, quoted)) {
        return Refuse("the mailbox name cannot be sent");
    }
    return Command("EXAMINE " + quoted);
}

ImapStatus ImapClient::Unselect() { return Command(HasCapability("UNSELECT") ? "UNSELECT" : "CLOSE"); }

ImapStatus ImapClient::MessageCount(const std::string& mailbox, std::uint32_t& count) {
    count = 0;
    std::string encoded;
    std::string quoted;
    if (!EncodeModifiedUtf7(mailbox, encoded) || !QuoteImapString(encoded, quoted)) {
        return Refuse("the mailbox name cannot be sent");
    }
    bool answered = false;
    const ImapStatus status = Command("STATUS " + quoted + " (MESSAGES)", [&](const ImapReply& reply) {
        // "STATUS name (MESSAGES 12)": the list is the last parenthesis, whatever the name holds.
        std::string_view data = reply.data;
        const std::size_t list = data.rfind('(');
        if (!StartsWithWord(data, "STATUS") || list == std::string_view::npos) return;
        data.remove_prefix(list + 1);
        constexpr std::string_view kItem = "MESSAGES ";
        if (!data.starts_with(kItem) && !StartsWithWord(data, "MESSAGES")) return;
        data.remove_prefix(std::min(data.size(), kItem.size()));
        answered = TakeNumber(data, count);
    });
    if (status == ImapStatus::Ok && !answered) return Refuse("the server's STATUS answer gave no message count");
    return status;
}

ImapStatus ImapClient::Search(std::string_view criteria, std::vector<std::uint32_t>& numbers) {
    numbers.clear();
    // The length 3 is given because the NUL would otherwise end the literal early. A line break in
    // the criteria would end the command before its time.
    if (criteria.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return Refuse("the search criteria hold a line break or NUL");
    }
    return Command("SEARCH " + std::string(criteria), [&](const ImapReply& reply) {
        std::string_view data = reply.data;
        // Other untagged replies may arrive during the command and are passed over; several SEARCH
        // replies add up.
        if (!StartsWithWord(data, "SEARCH")) return;
        data.remove_prefix(6);
        std::uint32_t number = 0;
        // "SEARCH 2 84" gives 2 and 84, and a bare "SEARCH" gives nothing. Reading ends at the
        // first character that is neither a space nor part of a number that fits.
        while (!data.empty() && data.front() == ' ') {
            data.remove_prefix(1);
            if (TakeNumber(data, number)) numbers.push_back(number);
        }
    });
}

ImapStatus ImapClient::FetchHeaders(const std::vector<std::uint32_t>& numbers,
                                    std::vector<std::pair<std::uint32_t, std::string>>& headers) {
    return FetchSection(MessageSet(numbers), "BODY.PEEK[HEADER]", "BODY[HEADER]", headers);
}

ImapStatus ImapClient::FetchFieldsOfAll(const std::string& fields,
                                        std::vector<std::pair<std::uint32_t, std::string>>& parts) {
    if (fields.find_first_of(std::string_view("\r\n\0()[]", 7)) != std::string::npos) {
        return Refuse("the field names hold a line break, NUL or bracket");
    }
    // Servers write the field list back in their own way: only its start is matched.
    return FetchSection("1:*", "BODY.PEEK[HEADER.FIELDS (" + fields + ")]", "BODY[HEADER.FIELDS", parts);
}

ImapStatus ImapClient::FetchBodyStarts(const std::vector<std::uint32_t>& numbers, std::uint32_t length,
                                       std::vector<std::pair<std::uint32_t, std::string>>& bodies) {
    return FetchSection(MessageSet(numbers), "BODY.PEEK[TEXT]<0." + std::to_string(length) + ">", "BODY[TEXT]<0>",
                        bodies);
}

std::string ImapClient::MessageSet(const std::vector<std::uint32_t>& numbers) {
    std::string set;
    for (const std::uint32_t number : numbers) set += (set.empty() ? "" : ",") + std::to_string(number);
    return set;
}

ImapStatus ImapClient::FetchSection(const std::string& set, const std::string& item, std::string_view answered,
                                    std::vector<std::pair<std::uint32_t, std::string>>& parts) {
    parts.clear();
    if (set.empty()) return ImapStatus::Ok;
    return Command("FETCH " + set + " (" + item + ")", [&](const ImapReply& reply) {
        // "12 FETCH (BODY[HEADER] {345}" CR LF, the 345 bytes, then ")": the reader joined the literal in. An empty
        // part may come as "".
        std::string_view data = reply.data;
        std::uint32_t number = 0;
        if (!TakeNumber(data, number) || !StartsWithWord(data.substr(data.empty() ? 0 : 1), "FETCH")) return;
        const bool sectionOpen = !answered.ends_with(']') && !answered.ends_with('>');
        std::size_t at = data.find(std::string(answered) + (sectionOpen ? "" : " "));
        if (at == std::string_view::npos) return;
        at += answered.size();
        if (sectionOpen) {
            at = data.find("] ", at);
            if (at == std::string_view::npos) return;
            ++at;  // the blank after the "]"
        }
        data.remove_prefix(at + 1);
        if (data.starts_with("\"\"")) {
            parts.emplace_back(number, std::string());
            return;
        }
        std::uint32_t size = 0;
        if (!data.starts_with("{")) return;
        data.remove_prefix(1);
        if (!TakeNumber(data, size) || !data.starts_with("}\r\n") || data.size() - 3 < size) return;
        parts.emplace_back(number, std::string(data.substr(3, size)));
    });
}

}  // namespace postlift::net
