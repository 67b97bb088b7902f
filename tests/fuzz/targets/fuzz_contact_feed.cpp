// An Atom contact feed as a server sends it, read as a groups feed and, with the groups found, as a contacts
// feed: a body that is refused appends nothing.

#include "engine/contacts/contact_feed.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"

namespace postlift::fuzz {

int FuzzContactFeed(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = AsText(data, size);
    TGoogleContactGroupList groups;
    if (!engine::ParseGroupFeed(body, groups)) FUZZ_CHECK(groups.empty());
    TGoogleContactList contacts;
    if (!engine::ParseContactFeed(body, groups, contacts)) FUZZ_CHECK(contacts.empty());
    return 0;
}

}  // namespace postlift::fuzz
