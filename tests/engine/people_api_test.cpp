// The People API's answers as Google writes them, into the engine's contact lists.

#include "engine/contacts/people_api.h"

#include <gtest/gtest.h>

#include <string>

namespace postlift::engine {
namespace {

// An incomplete group does not fail the answer: of the four entries, the third has a resourceName
// but no name and the fourth a name but no resourceName, which leaves 2.
TEST(PeopleApi, GroupsTakeTheFormattedNameAndTheNextPage) {
    const std::string body = R"({
      "contactGroups": [
        {"resourceName": "contactGroups/myContacts", "etag": "x", "groupType": "SYSTEM_CONTACT_GROUP",
         "name": "myContacts", "formattedName": "My Contacts"},
        {"resourceName": "contactGroups/7b", "groupType": "USER_CONTACT_GROUP", "name": "家族"},
        {"resourceName": "contactGroups/nameless"},
        {"formattedName": "no id"}
      ],
      "totalItems": 4, "nextPageToken": "Cg4xNjk"
    })";
    TGoogleContactGroupList groups;
    std::string next;
    ASSERT_TRUE(ParsePeopleGroups(body, groups, next));
    ASSERT_EQ(groups.size(), 2U) << "a group without id or name is skipped";
    EXPECT_EQ(groups[0]->GroupId(), "contactGroups/myContacts");
    EXPECT_EQ(groups[0]->GroupName(), "My Contacts");
    EXPECT_EQ(groups[1]->GroupName(), "家族") << "name when there is no formattedName";
    EXPECT_EQ(next, "Cg4xNjk");

    // The same list and token go in again uncleared. The groups of the page before must survive,
    // since pages add up in one list, while the token must be overwritten, or a caller paging by
    // it would ask for the same page again.
    ASSERT_TRUE(ParsePeopleGroups(R"({"totalItems": 0})", groups, next));
    EXPECT_EQ(groups.size(), 2U) << "an account without groups";
    EXPECT_EQ(next, "") << "the last page";
}

TEST(PeopleApi, ConnectionsGiveOneItemPerAddressWithTheirGroups) {
    TGoogleContactGroupList groups;
    // The id is the full "contactGroups/7b", as in contactGroupResourceName, not the bare "7b" of
    // contactGroupId.
    groups.push_back(std::make_unique<TGoogleContactGroupItem>("家族", "contactGroups/7b"));
    const std::string body = R"({
      "connections": [
        {"resourceName": "people/c1", "names": [{"displayName": "　山田　花子 ", "givenName": "花子"}, {"displayName": "other"}],
         "emailAddresses": [{"value": "hanako@example.jp", "type": "home"}, {"value": " \"hanako..x\"@docomo.ne.jp"}],
         "memberships": [{"contactGroupMembership": {"contactGroupId": "7b", "contactGroupResourceName": "contactGroups/7b"}},
                         {"contactGroupMembership": {"contactGroupResourceName": "contactGroups/gone"}},
                         {"domainMembership": {"inViewerDomain": true}}]},
        {"resourceName": "people/c2", "emailAddresses": [{"value": "nameless@example.jp"}]},
        {"resourceName": "people/c3", "names": [{"displayName": "No Mail"}]}
      ],
      "totalPeople": 3
    })";
    TGoogleContactList contacts;
    // A leftover token shows that an answer without nextPageToken empties the string instead of
    // leaving it alone.
    std::string next = "stale";
    ASSERT_TRUE(ParsePeopleConnections(body, groups, contacts, next));
    EXPECT_EQ(next, "");
    // The first person gives 1 item for the plain address and 2 for the quoted one; the second has
    // no name and the third no address, so they give none: 3 in all.
    ASSERT_EQ(contacts.size(), 3U)
        << "two addresses, the quoted one in both spellings; a person without a name skipped";
    // The first of the two names counts. Its outer spaces are cut, and the full-width space inside
    // becomes an ASCII one.
    EXPECT_EQ(contacts[0]->Title(), "山田 花子");
    EXPECT_EQ(contacts[0]->Email(), "hanako@example.jp");
    // A membership in a group that is not in the list, or in a domain, adds no name and does not
    // fail the parse.
    EXPECT_EQ(contacts[0]->GroupsTab(), "\t家族\t\t\t");
    EXPECT_EQ(contacts[1]->Email(), "\"hanako..x\"@docomo.ne.jp");
    EXPECT_EQ(contacts[2]->Email(), "hanako..x@docomo.ne.jp");

    ASSERT_TRUE(ParsePeopleConnections(R"({"totalPeople": 0, "totalItems": 0})", groups, contacts, next));
    EXPECT_EQ(contacts.size(), 3U) << "an empty page";
}

TEST(PeopleApi, MalformedOrTruncatedAnswersFailAndAddNothing) {
    // The last body holds a complete person before the bad token, so a parser that added contacts
    // while still reading would leave one behind.
    const char* connections[] = {
        "",
        "<html>sign in</html>",
        R"({"connections": [{"names": [{"displayName": "cut)",
        R"([{"connections": []}])",
        R"({"connections": {"names": []}})",
        R"({"connections": [{"names": [{"displayName": 42}], "emailAddresses": [{"value": "a@b"}]}]})",
        R"({"connections": [{"names": [{"displayName": "A"}], "emailAddresses": [{"value": "a@b"}]}], "nextPageToken": 7})",
    };
    // In the last body group "A" is valid and comes before the numeric resourceName; it must not
    // be kept either.
    const char* contactGroups[] = {
        "",
        R"({"contactGroups": "none"})",
        R"({"contactGroups": [{"resourceName": "contactGroups/1", "name": "A"}, {"resourceName": 5, "name": "B"}]})",
    };
    TGoogleContactGroupList groups;
    std::string next;
    for (const char* body : connections) {
        TGoogleContactList contacts;
        EXPECT_FALSE(ParsePeopleConnections(body, groups, contacts, next)) << body;
        EXPECT_TRUE(contacts.empty()) << body;
    }
    for (const char* body : contactGroups) {
        EXPECT_FALSE(ParsePeopleGroups(body, groups, next)) << body;
        EXPECT_TRUE(groups.empty()) << body;
    }
}

}  // namespace
}  // namespace postlift::engine
