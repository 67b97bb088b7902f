#pragma once
// Reading the People API's answers (contact groups and connections, one page each) into the engine's contact lists.

#include <string>
#include <string_view>

#include "engine/core/google_contact_item.h"

namespace postlift::engine {

// Appends the groups of one page of contactGroups.list: resourceName as the id, formattedName (else name) as the
// name; groups without either are skipped. nextPageToken gets the next page's token, empty on the last page.
// False, with nothing appended, when the body is not the JSON object of that answer.
[[nodiscard]] bool ParsePeopleGroups(std::string_view body, TGoogleContactGroupList& groups,
                                     std::string& nextPageToken);

// Appends the connections of one page of people.connections.list, one item per address, titled with the first
// name's display name (cleaned as the feeds' titles; people without one are skipped), group names looked up in
// groups. nextPageToken and the failure as for ParsePeopleGroups.
[[nodiscard]] bool ParsePeopleConnections(std::string_view body, const TGoogleContactGroupList& groups,
                                          TGoogleContactList& contacts, std::string& nextPageToken);

}  // namespace postlift::engine
