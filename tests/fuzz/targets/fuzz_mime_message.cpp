// A message file as it lies in the mail folder: everything the engine reads of it (fields, subject, date,
// addresses, body text) is valid UTF-8, and a save that writes the address lists anew, as labelling does, keeps
// what was read: a second load gives the same subject, date, address lists and body text.

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "common/text_utils.h"
#include "common/utf.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/scratch_folder.h"
#include "mail/mime_message.h"

namespace postlift::fuzz {
namespace {

using mail::AddressField;
using mail::MailAddress;

constexpr std::array kAddressFields{AddressField::From, AddressField::To, AddressField::Cc, AddressField::Bcc};

// What the engine reads of one message.
struct Reading {
    std::string subject;
    bool dated = false;
    std::time_t date = 0;
    std::array<std::vector<MailAddress>, kAddressFields.size()> addresses;
    std::string body;
};

// A list as a save keeps it: without the entries that have neither name nor address, which are not written, with
// the line breaks and NULs of names (which only a damaged header gives) written as spaces, and with names trimmed,
// as names written as encoded words read back.
std::vector<MailAddress> Written(std::vector<MailAddress> list) {
    std::erase_if(list, [](const MailAddress& entry) { return entry.Name.empty() && entry.Address.empty(); });
    for (auto& entry : list) {
        std::replace_if(
            entry.Name.begin(), entry.Name.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
        entry.Name = Trim(entry.Name);
    }
    return list;
}

bool IsDomainChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsLocalChar(char c) {
    return IsDomainChar(c) || std::string_view("!#$%&'*+/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A label "xn--": the library decodes it for display and encodes it again, which need not give the same text.
bool HoldsPunycode(std::string_view domain) {
    for (std::string_view rest = domain;;) {
        if (SameTextAscii(rest.substr(0, 4), "xn--")) return true;
        const std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) return false;
        rest.remove_prefix(dot + 1);
    }
}

// An address as mail carries it: a local part of atoms and dots (as many dots anywhere as the carriers hand out),
// quoted or not, "@" and a host name of ASCII labels. What the library makes of other text once it is rewritten
// (a domain it converts to punycode and back, stray quotes and brackets its lenient parser reads otherwise) is not
// pinned down, so lists holding such an address are not compared.
bool IsPlainAddress(std::string_view address) {
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos) return false;
    std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (local.size() > 2 && local.front() == '"' && local.back() == '"') local = local.substr(1, local.size() - 2);
    return !local.empty() && std::all_of(local.begin(), local.end(), IsLocalChar) && !domain.empty() &&
           std::all_of(domain.begin(), domain.end(), IsDomainChar) && !domain.starts_with('.') &&
           !domain.ends_with('.') && domain.find("..") == std::string_view::npos && !HoldsPunycode(domain);
}

bool HoldsPlainAddresses(const std::vector<MailAddress>& list) {
    return std::all_of(list.begin(), list.end(),
                       [](const MailAddress& entry) { return IsPlainAddress(entry.Address); });
}

Reading Read(const mail::MimeMessage& message) {
    Reading reading;
    reading.subject = message.Subject();
    reading.dated = message.DateInstant(reading.date);
    for (std::size_t i = 0; i < kAddressFields.size(); ++i) reading.addresses[i] = message.Addresses(kAddressFields[i]);
    reading.body = message.BodyText();

    FUZZ_CHECK(common::IsValidUtf8(reading.subject));
    FUZZ_CHECK(common::IsValidUtf8(reading.body));
    for (const auto& list : reading.addresses) {
        for (const auto& entry : list) {
            FUZZ_CHECK(common::IsValidUtf8(entry.Name) && common::IsValidUtf8(entry.Address));
        }
    }
    FUZZ_CHECK(common::IsValidUtf8(message.HeaderField("Date")));
    FUZZ_CHECK(common::IsValidUtf8(message.HeaderText()));
    return reading;
}

}  // namespace

int FuzzMimeMessage(const std::uint8_t* data, std::size_t size) {
    const auto source = WriteScratchFile("message.eml", AsText(data, size));
    mail::MimeMessage message;
    FUZZ_CHECK(message.LoadFromFile(source));
    const Reading before = Read(message);
    std::time_t parsed = 0;
    (void)mail::MimeMessage::ParseDate(message.HeaderField("Date"), parsed);

    // Labelling sets lists that hold an address; it never removes a field.
    for (std::size_t i = 0; i < kAddressFields.size(); ++i) {
        (void)mail::MimeMessage::RenderAddresses(before.addresses[i]);
        if (!Written(before.addresses[i]).empty()) message.SetAddresses(kAddressFields[i], before.addresses[i]);
    }
    const auto copy = ScratchPath("copy.eml");
    FUZZ_CHECK(message.SaveToFile(copy));
    mail::MimeMessage saved;
    FUZZ_CHECK(saved.LoadFromFile(copy));
    const Reading after = Read(saved);
    FUZZ_CHECK(after.subject == before.subject);
    FUZZ_CHECK(after.dated == before.dated && after.date == before.date);
    for (std::size_t i = 0; i < kAddressFields.size(); ++i) {
        const std::vector<MailAddress> written = Written(before.addresses[i]);
        if (HoldsPlainAddresses(written)) FUZZ_CHECK(Written(after.addresses[i]) == written);
    }
    FUZZ_CHECK(after.body == before.body);
    return 0;
}

}  // namespace postlift::fuzz
