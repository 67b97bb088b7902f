#pragma once
// Reading Google's Atom contact feeds (groups and contacts) into the engine's contact lists, and the rules every
// contact source shares.

#include <string>
#include <string_view>

#include "engine/core/google_contact_item.h"

namespace postlift::engine {

// The name of the last group whose id equals id exactly (case included); empty when none has it.
[[nodiscard]] std::string GroupNameOfId(const TGoogleContactGroupList& groups, std::string_view id);

// A contact's name as the lists keep it: U+3000 as a plain space, trimmed.
[[nodiscard]] std::string CleanContactTitle(const std::string& title);

// Appends one item for address (trimmed), and one more without the quotes for a quoted local part.
void AddContactAddress(const std::string& address, const std::string& title, const std::string& groupsTab,
                       TGoogleContactList& contacts);

// Appends the groups of a groups feed. False when the body is not well-formed XML (nothing appended then).
// The body is read as UTF-8 whatever its declaration says.
[[nodiscard]] bool ParseGroupFeed(std::string_view body, TGoogleContactGroupList& groups);

// Appends the contacts of a contacts feed, one item per address, group names looked up in groups. False on
// malformed XML (nothing appended then). The body is read as UTF-8 whatever its declaration says.
[[nodiscard]] bool ParseContactFeed(std::string_view body, const TGoogleContactGroupList& groups,
                                    TGoogleContactList& contacts);

}  // namespace postlift::engine
