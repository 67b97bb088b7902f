#pragma once
// Classification and labelling of one parsed message: sent or received, target mailbox, address repairs. A value
// built when the listing starts, from the settings it runs with and what the earlier stages handed over; it never
// changes after, so the listing reads it without locks.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine_settings.h"
#include "engine/core/filters_and_contacts.h"
#include "engine/core/server_mailboxes.h"

namespace postlift::mail {
class MimeMessage;
struct MailAddress;
}  // namespace postlift::mail

namespace postlift::engine {

class Labelling {
public:
    Labelling(TEngineSettings settings, std::shared_ptr<const ServerMailboxes> mailboxes,
              std::shared_ptr<const FiltersAndContacts> found);

    [[nodiscard]] bool IsSendMail(const mail::MimeMessage& message) const;
    // The label of the first enabled filter that matches, as the filter spells it; empty when none does.
    [[nodiscard]] std::string MatchLabel(const mail::MimeMessage& message) const;
    // The server's name of the mailbox the message goes to: its filter's when the server has that mailbox, else
    // the sent or received mailbox of the settings.
    [[nodiscard]] std::string TargetMailbox(const mail::MimeMessage& message, bool sent) const;
    // Old carrier mail without a sender or recipient gets the carrier address of the settings.
    [[nodiscard]] bool SetiModeAddress(mail::MimeMessage& message) const;
    // Display names from the contacts for addresses without one of their own.
    [[nodiscard]] bool SetGoogleContactTitle(mail::MimeMessage& message) const;
    [[nodiscard]] bool SetContactTitleToList(std::vector<mail::MailAddress>& list) const;
    // A tab, then each group of the contact followed by a tab; empty for an address that is no contact.
    [[nodiscard]] std::string GetContactGroupsTab(const std::string& email) const;

    [[nodiscard]] const ServerMailboxes& Mailboxes() const { return *m_mailboxes; }

private:
    TEngineSettings m_settings;
    std::shared_ptr<const ServerMailboxes> m_mailboxes;
    std::shared_ptr<const FiltersAndContacts> m_found;
};

}  // namespace postlift::engine
