#include "mail/mime_addresses.h"

#include <algorithm>

#include "common/text_utils.h"
#include "mail/address_list_text.h"
#include "mail/encoded_words.h"
#include "mail/gmime_handles.h"
#include "mail/mime_text.h"

namespace postlift::mail {
namespace {

// Lines are folded between entries once they would pass this width (RFC 5322 section 2.1.1).
constexpr std::size_t kFoldWidth = 78;

void AppendParsed(GMimeParserOptions* options, InternetAddressList* list, std::vector<MailAddress>& entries) {
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            AppendParsed(options, internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), entries);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
            entries.push_back(
                {FromGMime(internet_address_get_name(address)), EightBitToUtf8(options, addr != nullptr ? addr : "")});
        }
    }
}

// The parser drops an address it rejects, and a group's members it rejects, so groups are taken apart here and
// a rejected address is read leniently: no address disappears from the list, nor from the field when the list
// is written back.
void AppendPiece(GMimeParserOptions* options, std::string_view piece, std::vector<MailAddress>& entries) {
    std::string_view members;
    if (GroupMembers(piece, members)) {
        for (const std::string_view member : SplitAddressList(members)) AppendPiece(options, member, entries);
        return;
    }
    const std::string text(piece);
    const LooseAddress loose = ReadLooseAddress(piece);
    // The name decoded here, not by the library: it loses the text after the first of several encoded words.
    const std::string name = Trim(
        DecodeEncodedWords(loose.Phrase, [options](std::string_view plain) { return EightBitToUtf8(options, plain); }));
    const GObjectPtr<InternetAddressList> parsed(internet_address_list_parse(options, text.c_str()));
    if (parsed && internet_address_list_length(parsed.get()) > 0) {
        const std::size_t first = entries.size();
        AppendParsed(options, parsed.get(), entries);
        if (entries.size() == first + 1 && loose.Phrase.find("=?") != std::string::npos) entries.back().Name = name;
        return;
    }
    entries.push_back({name, EightBitToUtf8(options, loose.Address)});
}

// Line breaks and NUL in a name or address would end the field early and inject header lines.
std::string SingleLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return text;
}

// The library's phrase encoder writes "=" unescaped inside the "Q" words it makes of non-ASCII text and of
// over-long words, and leaves text that looks like an encoded word as it is: either way the name reads back as
// another one. Names that hold "=" or non-ASCII text are written as "B" words here.
bool NeedsEncodedWords(std::string_view name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return c == '=' || static_cast<unsigned char>(c) >= 0x80; });
}

std::string RenderEntry(GMimeFormatOptions* format, const MailAddress& entry) {
    const std::string name = SingleLine(entry.Name);
    const std::string address = SingleLine(entry.Address);
    const bool encodeName = NeedsEncodedWords(name);
    const GObjectPtr<InternetAddress> mailbox(
        internet_address_mailbox_new(name.empty() || encodeName ? nullptr : name.c_str(), address.c_str()));
    const GCharPtr text(internet_address_to_string(mailbox.get(), format, TRUE));
    const std::string rendered = text != nullptr ? text.get() : "";
    if (!encodeName) return rendered;
    // The address goes on a line of its own when the last word leaves no room for it.
    std::string words = EncodeWords(ValidUtf8(name), "UTF-8");
    const std::size_t lastBreak = words.rfind('\n');
    const std::size_t lastLine = lastBreak == std::string::npos ? words.size() : words.size() - lastBreak - 1;
    return words + (lastLine + 3 + rendered.size() > kFoldWidth ? "\n <" : " <") + rendered + '>';
}

}  // namespace

std::vector<MailAddress> ParseAddressList(GMimeParserOptions* options, std::string_view rawValue) {
    std::vector<MailAddress> entries;
    for (const std::string_view piece : SplitAddressList(rawValue)) AppendPiece(options, piece, entries);
    return entries;
}

std::string RenderAddressListValue(GMimeFormatOptions* format, std::string_view fieldName,
                                   const std::vector<MailAddress>& entries) {
    std::string value;
    std::size_t lineWidth = fieldName.size() + 1;
    for (const MailAddress& entry : entries) {
        if (entry.Name.empty() && entry.Address.empty()) continue;
        const std::string text = RenderEntry(format, entry);
        if (value.empty()) {
            value += ' ';
            ++lineWidth;
        } else if (lineWidth + 2 + text.size() > kFoldWidth) {
            value += ",\n\t";
            lineWidth = 1;
        } else {
            value += ", ";
            lineWidth += 2;
        }
        value += text;
        const std::size_t lastBreak = text.rfind('\n');
        lineWidth = lastBreak == std::string::npos ? lineWidth + text.size() : text.size() - lastBreak - 1;
    }
    return value.empty() ? value : value + '\n';
}

}  // namespace postlift::mail
