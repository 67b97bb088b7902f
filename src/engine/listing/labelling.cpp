#include "engine/listing/labelling.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/text_utils.h"
#include "engine/core/deployment.h"
#include "mail/mime_message.h"

namespace postlift::engine {

using mail::AddressField;
using mail::MailAddress;
using mail::MimeMessage;

namespace {

constexpr char kTab = '\t';

enum MatchTypes : int32_t { kEqualTo = 0, kContains = 1, kNotContains = 2 };
enum MailTypes : int32_t { kEveryMail = 0, kReceivedMail = 1, kSentMail = 2 };

// The start of the day of a date-time.
TDateTime StartOfDay(TDateTime value) { return std::floor(value); }

bool ListIsEmptyWhenRendered(const std::vector<MailAddress>& list) {
    return MimeMessage::RenderAddresses(list).empty();
}

bool Compare(int32_t matchType, const std::string& needle, const std::string& value) {
    switch (matchType) {
        case kEqualTo:
            return SameTextAscii(needle, value);
        case kContains:
            return ContainsTextAscii(value, needle);
        case kNotContains:
            return !ContainsTextAscii(value, needle);
        default:
            return false;
    }
}

bool AppliesToMailType(int32_t mailType, bool sent) {
    return mailType == kEveryMail || (mailType == kReceivedMail && !sent) || (mailType == kSentMail && sent);
}

std::optional<AddressField> AddressFieldNamed(const std::string& name) {
    if (SameTextAscii(name, "To")) return AddressField::To;
    if (SameTextAscii(name, "Cc")) return AddressField::Cc;
    if (SameTextAscii(name, "From")) return AddressField::From;
    if (SameTextAscii(name, "Bcc")) return AddressField::Bcc;
    return std::nullopt;
}

}  // namespace

Labelling::Labelling(TEngineSettings settings, std::shared_ptr<const ServerMailboxes> mailboxes,
                     std::shared_ptr<const FiltersAndContacts> found)
    : m_settings(std::move(settings)), m_mailboxes(std::move(mailboxes)), m_found(std::move(found)) {}

bool Labelling::IsSendMail(const MimeMessage& message) const {
    const TEngineSettings& settings = m_settings;
    bool sent = message.HeaderField("Return-Path").empty();
    if (sent && settings.iModeConv && message.Date() < StartOfDay(settings.iModeDate)) {
        sent = ListIsEmptyWhenRendered(message.Addresses(AddressField::To));
    }
    return sent;
}

std::string Labelling::MatchLabel(const MimeMessage& message) const {
    const bool sent = IsSendMail(message);
    // The value one target of a filter yields, and the needle it is compared with.
    const auto matchesTarget = [&](const TEmlFilterItem& filter, const std::string& target) {
        std::string needle = filter.MatchStr();
        std::string value;
        if (SameTextAscii(target, "body")) {
            value = message.BodyText();
        } else if (SameTextAscii(target, "header")) {
            value = message.HeaderText();
        } else {
            value = message.HeaderField(target);
            if (filter.ConvertGroup()) {
                if (const auto field = AddressFieldNamed(target)) {
                    value.clear();
                    for (const auto& address : message.Addresses(*field)) value += GetContactGroupsTab(address.Address);
                }
                if (filter.MatchType() == kEqualTo) needle = kTab + filter.MatchStr() + kTab;
            }
        }
        return Compare(filter.MatchType(), needle, value);
    };

    for (const auto& filter : m_found->filters) {
        if (!filter->Enabled() || !AppliesToMailType(filter->MailType(), sent)) continue;
        const auto& targets = filter->TargetList();
        // Several targets: the filter matches when any one of them does. No target compares with the empty text.
        const bool matched = targets.empty() ? Compare(filter->MatchType(), filter->MatchStr(), "")
                                             : std::any_of(targets.begin(), targets.end(), [&](const std::string& t) {
                                                   return matchesTarget(*filter, t);
                                               });
        if (matched) return filter->Imap4Label();
    }
    return {};
}

std::string Labelling::TargetMailbox(const MimeMessage& message, bool sent) const {
    // Names of the settings and filters as the server has them: "/" between levels, the namespace prefix added.
    std::string label = m_mailboxes->ServerName(MatchLabel(message));
    if (label.empty() || !m_mailboxes->Contains(label)) {
        label = m_mailboxes->ServerName(sent ? m_settings.LabelSnd : m_settings.LabelRcv);
    }
    return label;
}

bool Labelling::SetiModeAddress(MimeMessage& message) const {
    const TEngineSettings& settings = m_settings;
    if (message.Date() >= StartOfDay(settings.iModeDate)) return false;
    auto from = message.Addresses(AddressField::From);
    if (from.empty() || from.front().Address.empty()) {
        if (from.empty()) from.emplace_back();
        from.front().Address = settings.iModeAddress;
        message.SetAddresses(AddressField::From, from);
        return true;
    }
    auto to = message.Addresses(AddressField::To);
    if (ListIsEmptyWhenRendered(to)) {
        to.push_back(MailAddress{"", settings.iModeAddress});
        message.SetAddresses(AddressField::To, to);
        return true;
    }
    return false;
}

bool Labelling::SetGoogleContactTitle(MimeMessage& message) const {
    bool changed = false;
    for (const auto field : {AddressField::To, AddressField::Cc, AddressField::From, AddressField::Bcc}) {
        auto list = message.Addresses(field);
        if (SetContactTitleToList(list)) {
            message.SetAddresses(field, list);
            changed = true;
        }
    }
    return changed;
}

bool Labelling::SetContactTitleToList(std::vector<MailAddress>& list) const {
    bool changed = false;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        // A carrier address whose local part the reader could not parse lands in the display name.
        const bool split = !IsBlank(entry->Name) && entry->Address == kCarrierMailDomain;
        const bool lookup = IsBlank(entry->Name) || entry->Name == entry->Address;
        std::string plain;
        std::string quoted;
        if (split) {
            const std::string localPart = Trim(entry->Name);
            plain = localPart + entry->Address;
            quoted = '"' + localPart + '"' + entry->Address;
            entry->Name.clear();
            entry->Address = quoted;
            changed = true;
        } else if (lookup) {
            plain = quoted = entry->Address;
        } else {
            continue;  // a display name of its own is kept
        }
        const auto& contacts = m_found->contacts;
        const auto contact = std::find_if(contacts.rbegin(), contacts.rend(), [&](const auto& item) {
            return item->Email() == plain || (plain != quoted && item->Email() == quoted);
        });
        if (contact != contacts.rend()) {
            entry->Name = (*contact)->Title();
            changed = true;
        }
    }
    return changed;
}

std::string Labelling::GetContactGroupsTab(const std::string& email) const {
    const auto& contacts = m_found->contacts;
    const auto contact =
        std::find_if(contacts.begin(), contacts.end(), [&](const auto& item) { return item->Email() == email; });
    return contact != contacts.end() ? (*contact)->GroupsTab() : std::string();
}

}  // namespace postlift::engine
