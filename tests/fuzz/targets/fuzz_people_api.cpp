// A page of the People API as a server sends it, read as contact groups and, with the groups found, as
// connections: a body that is refused appends nothing.

#include <string>

#include "engine/contacts/people_api.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"

namespace postlift::fuzz {

int FuzzPeopleApi(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = AsText(data, size);
    TGoogleContactGroupList groups;
    std::string nextPage;
    if (!engine::ParsePeopleGroups(body, groups, nextPage)) FUZZ_CHECK(groups.empty());
    TGoogleContactList contacts;
    if (!engine::ParsePeopleConnections(body, groups, contacts, nextPage)) FUZZ_CHECK(contacts.empty());
    return 0;
}

}  // namespace postlift::fuzz
