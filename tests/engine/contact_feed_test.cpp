/*
 * Gives Atom text straight to ParseGroupFeed and ParseContactFeed, without engine or network, and
 * compares the resulting lists. The groups are parsed first, because a contact names its groups by
 * id and the contact parser takes the names from the group list passed to it. Both parsers add to
 * the caller's list when they succeed and leave it as it was when they fail, which is why many
 * tests begin with an item already in it. The helpers turn the lists into tuples so that whole
 * results can be compared at once.
 */
#include "engine/contacts/contact_feed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace postlift::test {
namespace {

using engine::GroupNameOfId;
using engine::ParseContactFeed;
using engine::ParseGroupFeed;

// The ids are kept as the feed writes them: %40 is not decoded, and a membership's href has to be
// the same text.
constexpr char kMyContactsId[] = "http://www.google.com/m8/feeds/groups/tester%40example.com/base/6";
// The fixtures below spell this id out again, in the group's entry and in the first contact's
// membership. A change here has to be made in both places, or the contact's group gets an empty
// name.
constexpr char kFamilyId[] = "http://www.google.com/m8/feeds/groups/tester%40example.com/base/2f1c9d0a8b7e6f51";

// The groups feed as Google sends it: feed-level id and title that are no group, a system group, a group of
// the user's own, one titled with blanks around (kept as it is), one without a title value and one without id.
constexpr char kGroupFeed[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gContact='http://schemas.google.com/contact/2008' xmlns:batch='http://schemas.google.com/gdata/batch' xmlns:gd='http://schemas.google.com/g/2005' gd:etag='W/"CUMBRHY4fSp7I2A9XRZXEk4."'>
<id>tester@example.com</id>
<updated>2014-03-01T09:12:44.529Z</updated>
<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#group'/>
<title type="text">tester's Contact Groups</title>
<link rel='http://schemas.google.com/g/2005#feed' type='application/atom+xml' href='https://www.google.com/m8/feeds/groups/default/full'/>
<author><name>tester</name><email>tester@example.com</email></author>
<generator version='1.0' uri='http://www.google.com/m8/feeds'>Contacts</generator>
<openSearch:totalResults>5</openSearch:totalResults>
<openSearch:startIndex>1</openSearch:startIndex>
<openSearch:itemsPerPage>1000</openSearch:itemsPerPage>
<entry gd:etag='"YDwqeyI."'>
<id>http://www.google.com/m8/feeds/groups/tester%40example.com/base/6</id>
<updated>1970-01-01T00:00:00.000Z</updated>
<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#group'/>
<title type="text">System Group: My Contacts</title>
<content type="text">System Group: My Contacts</content>
<link rel='self' type='application/atom+xml' href='https://www.google.com/m8/feeds/groups/tester%40example.com/full/6'/>
<gContact:systemGroup id='Contacts'/>
</entry>
<entry gd:etag='"Qn45fzVSLyt7I2A9XRZXEk8MQAM."'>
<id>http://www.google.com/m8/feeds/groups/tester%40example.com/base/2f1c9d0a8b7e6f51</id>
<updated>2013-11-20T02:31:07.415Z</updated>
<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#group'/>
<title type="text">家族</title>
<content type="text">家族</content>
<link rel='self' type='application/atom+xml' href='https://www.google.com/m8/feeds/groups/tester%40example.com/full/2f1c9d0a8b7e6f51'/>
</entry>
<entry gd:etag='"QHs-eDVSLyt7I2A9XRZXEk8MQAM."'>
<id>http://www.google.com/m8/feeds/groups/tester%40example.com/base/5a3e</id>
<updated>2013-11-20T02:31:09.002Z</updated>
<title type="text"> 　友人 </title>
</entry>
<entry>
<id>http://www.google.com/m8/feeds/groups/tester%40example.com/base/77</id>
<title type="text"/>
</entry>
<entry>
<title type="text">No id</title>
</entry>
</feed>
)";

// Ends inside the open feed element; ContactFeed adds the entries and the end tag. The openSearch
// prefix is used without being declared, as in the groups feed, so a parser that insists on
// declared namespaces would refuse these bodies.
constexpr char kContactFeedHead[] = R"(<?xml version='1.0' encoding='UTF-8'?>
<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gContact='http://schemas.google.com/contact/2008' xmlns:batch='http://schemas.google.com/gdata/batch' xmlns:gd='http://schemas.google.com/g/2005' gd:etag='W/"DkMBRn47eCp7I2A9XRZXEk4."'>
<id>tester@example.com</id>
<updated>2014-03-01T09:12:44.601Z</updated>
<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#contact'/>
<title type="text">tester's Contacts</title>
<author><name>tester</name><email>tester@example.com</email></author>
<generator version='1.0' uri='http://www.google.com/m8/feeds'>Contacts</generator>
<openSearch:totalResults>4</openSearch:totalResults>
<openSearch:startIndex>1</openSearch:startIndex>
<openSearch:itemsPerPage>1000</openSearch:itemsPerPage>
)";

// A contact with two addresses in two groups (U+3000 between the names), a nameless one, one with an
// address and no group, and one without any address.
constexpr char kContactEntries[] = R"(<entry gd:etag='"R3Y6fjVSLit7I2A9XRZXEk8MQAM."'>
<id>http://www.google.com/m8/feeds/contacts/tester%40example.com/base/1a2b3c4d5e6f7081</id>
<updated>2013-12-02T10:45:12.117Z</updated>
<app:edited xmlns:app='http://www.w3.org/2007/app'>2013-12-02T10:45:12.117Z</app:edited>
<category scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/contact/2008#contact'/>
<title type="text">山田　太郎</title>
<link rel='http://schemas.google.com/contacts/2008/rel#photo' type='image/*' href='https://www.google.com/m8/feeds/photos/media/tester%40example.com/1a2b3c4d5e6f7081'/>
<gd:name><gd:fullName>山田　太郎</gd:fullName><gd:givenName>太郎</gd:givenName><gd:familyName>山田</gd:familyName></gd:name>
<gd:email rel='http://schemas.google.com/g/2005#home' address='taro@example.jp' primary='true'/>
<gd:email rel='http://schemas.google.com/g/2005#other' address='taro.yamada@docomo.ne.jp'/>
<gd:phoneNumber rel='http://schemas.google.com/g/2005#mobile'>090-1234-5678</gd:phoneNumber>
<gContact:groupMembershipInfo deleted='false' href='http://www.google.com/m8/feeds/groups/tester%40example.com/base/6'/>
<gContact:groupMembershipInfo deleted='false' href='http://www.google.com/m8/feeds/groups/tester%40example.com/base/2f1c9d0a8b7e6f51'/>
</entry>
<entry gd:etag='"SXk6cDVSLit7I2A9XRZXEk8MQAM."'>
<id>http://www.google.com/m8/feeds/contacts/tester%40example.com/base/2b</id>
<title type="text"/>
<gd:email rel='http://schemas.google.com/g/2005#other' address='nameless@example.com' primary='true'/>
</entry>
<entry gd:etag='"RXk6cDVSLit7I2A9XRZXEk8MQAM."'>
<id>http://www.google.com/m8/feeds/contacts/tester%40example.com/base/3c</id>
<title type="text">Alice Smith</title>
<gd:email rel='http://schemas.google.com/g/2005#work' address='alice@example.com' primary='true'/>
</entry>
<entry gd:etag='"QXk6cDVSLit7I2A9XRZXEk8MQAM."'>
<id>http://www.google.com/m8/feeds/contacts/tester%40example.com/base/4d</id>
<title type="text">Bob Jones</title>
<gd:phoneNumber rel='http://schemas.google.com/g/2005#work'>03-1234-5678</gd:phoneNumber>
</entry>
)";

// The head's totalResults stays at 4 whatever entries are passed, and the tests with a single
// entry still succeed, so the parser does not hold the feed to that count.
std::string ContactFeed(const std::string& entries) { return kContactFeedHead + entries + "</feed>\n"; }

using Group = std::tuple<std::string, std::string>;                 // name, id
using Contact = std::tuple<std::string, std::string, std::string>;  // email, title, groups tab

// The lists hold pointers, whose comparison would say nothing about the content. Copied into
// tuples, they compare by value and in order.
std::vector<Group> GroupsOf(const TGoogleContactGroupList& list) {
    std::vector<Group> groups;
    for (const auto& item : list) groups.emplace_back(item->GroupName(), item->GroupId());
    return groups;
}

// The email comes first here, as in the item's constructor, while the groups stay one string with
// its tabs, so that the exact form of the separators is checked too.
std::vector<Contact> ContactsOf(const TGoogleContactList& list) {
    std::vector<Contact> contacts;
    for (const auto& item : list) contacts.emplace_back(item->Email(), item->Title(), item->GroupsTab());
    return contacts;
}

// EXPECT is used because gtest's ASSERT macros need a function that returns void. If the parse
// fails, the caller goes on with an empty list and the group names in its results come out empty.
TGoogleContactGroupList FixtureGroups() {
    TGoogleContactGroupList groups;
    EXPECT_TRUE(ParseGroupFeed(kGroupFeed, groups));
    return groups;
}

TEST(ContactFeed, GroupFeedAppendsTheEntriesWithIdAndTitle) {
    TGoogleContactGroupList groups;
    // An item from before the call must stay in front, which shows that the parser appends.
    groups.push_back(std::make_unique<TGoogleContactGroupItem>("earlier", "e"));
    ASSERT_TRUE(ParseGroupFeed(kGroupFeed, groups));
    // Three of the five entries remain: the one with an empty title and the one without an id are
    // left out. The blanks and the ideographic space around a group's title are kept, unlike those
    // around a contact's title.
    const std::vector<Group> expected = {
        {"earlier", "e"},
        {"System Group: My Contacts", kMyContactsId},
        {"家族", kFamilyId},
        {" \u3000友人 ", "http://www.google.com/m8/feeds/groups/tester%40example.com/base/5a3e"},
    };
    EXPECT_EQ(GroupsOf(groups), expected);
}

TEST(ContactFeed, ContactFeedGivesOneItemPerAddressWithTheNamesOfItsGroups) {
    const auto groups = FixtureGroups();
    TGoogleContactList contacts;
    // As with the groups, what is already in the list stays, with the new items behind it.
    contacts.push_back(std::make_unique<TGoogleContactItem>("old@example.jp", "Old", "\t"));
    ASSERT_TRUE(ParseContactFeed(ContactFeed(kContactEntries), groups, contacts));
    // The first contact has two addresses and so gives two items with the same title and groups.
    // Its tab string is one tab, then each group's name with a tab behind it, in the order of the
    // memberships. The nameless contact is skipped in spite of its address, and the last one gives
    // nothing because it has no address. The contact without a group keeps the single leading tab.
    const std::vector<Contact> expected = {
        {"old@example.jp", "Old", "\t"},
        {"taro@example.jp", "山田 太郎", "\tSystem Group: My Contacts\t家族\t"},
        {"taro.yamada@docomo.ne.jp", "山田 太郎", "\tSystem Group: My Contacts\t家族\t"},
        {"alice@example.com", "Alice Smith", "\t"},
    };
    EXPECT_EQ(ContactsOf(contacts), expected);
}

// Besides titles and addresses, the rows fix how elements are found. Names are compared with their
// prefix as written but without regard to letter case: GD:Email is read, while g:email is not,
// even though g is bound to the same namespace. An entry counts only directly below the feed
// element.
TEST(ContactFeed, ContactEntries) {
    // A membership in the group that kGroupFeed titles 家族; rows put it in wherever a contact needs
    // a known group.
    const std::string family = std::string("<gContact:groupMembershipInfo deleted='false' href='") + kFamilyId + "'/>";
    struct Row {
        const char* name;
        std::string entries;
        // Empty when the entry gives no contact. The parse has to succeed all the same.
        std::vector<Contact> expected;
    };
    // The row with an unknown group puts it between two known ones: the leading tab, 家族 and a tab,
    // the empty name and a tab, 家族 and a tab, so two tabs meet in the middle and no membership is
    // dropped. The quoted address loses the blanks around it and gives two items, first as written
    // and then without the quotes, both with the same title and groups. A quote further inside the
    // address gives no second item. An email element without an address attribute still gives an
    // item, with an empty address.
    const Row rows[] = {
        {"ideographic space inside the title becomes an ASCII space",
         "<entry><title type='text'>佐藤\u3000花子</title><gd:email address='hanako@example.jp'/></entry>",
         {{"hanako@example.jp", "佐藤 花子", "\t"}}},
        {"blanks and ideographic spaces around the title go",
         "<entry><title type='text'>\n\u3000 佐藤 花子\t\u3000</title><gd:email address='hanako@example.jp'/></entry>",
         {{"hanako@example.jp", "佐藤 花子", "\t"}}},
        {"title of ideographic and ASCII spaces only is skipped",
         "<entry><title type='text'>\u3000 \u3000\t </title><gd:email address='a@example.jp'/></entry>",
         {}},
        {"entry without title is skipped", "<entry><gd:email address='a@example.jp'/></entry>", {}},
        {"title text is joined from entities, CDATA and inner elements",
         "<entry><title type='text'>Tom &amp; <![CDATA[<Jerry>]]> <b>Co</b></title>"
         "<gd:email address='tj@example.com'/></entry>",
         {{"tj@example.com", "Tom & <Jerry> Co", "\t"}}},
        {"several addresses give one item each, in order",
         "<entry><title type='text'>A</title>" + family +
             "<gd:email address='a1@example.jp'/><gd:email address='a2@example.jp'/>"
             "<gd:email address='a3@example.jp'/></entry>",
         {{"a1@example.jp", "A", "\t家族\t"}, {"a2@example.jp", "A", "\t家族\t"}, {"a3@example.jp", "A", "\t家族\t"}}},
        {"unknown group id gives an empty name between two tabs",
         "<entry><title type='text'>A</title>" + family +
             "<gContact:groupMembershipInfo href='http://www.google.com/m8/feeds/groups/tester%40example.com/base/"
             "gone'/>" +
             family + "<gd:email address='a@example.jp'/></entry>",
         {{"a@example.jp", "A", "\t家族\t\t家族\t"}}},
        {"quoted address gives the quoted and the unquoted item",
         "<entry><title type='text'>B</title>" + family +
             "<gd:email address=' &quot;b..b.&quot;@docomo.ne.jp '/></entry>",
         {{"\"b..b.\"@docomo.ne.jp", "B", "\t家族\t"}, {"b..b.@docomo.ne.jp", "B", "\t家族\t"}}},
        {"a quote after the start gives one item",
         "<entry><title type='text'>B</title><gd:email address='b\"x\"@example.jp'/></entry>",
         {{"b\"x\"@example.jp", "B", "\t"}}},
        {"address without the attribute is empty",
         "<entry><title type='text'>C</title><gd:email rel='http://schemas.google.com/g/2005#home'/></entry>",
         {{"", "C", "\t"}}},
        {"entry, address and membership names in other letter case",
         "<ENTRY><title type='text'>D</title><gcontact:GROUPMEMBERSHIPINFO href='" + std::string(kFamilyId) +
             "'/><GD:Email address='d@example.jp'/></ENTRY>",
         {{"d@example.jp", "D", "\t家族\t"}}},
        {"another prefix for the same namespace is not read",
         "<entry xmlns:g='http://schemas.google.com/g/2005'><title type='text'>E</title>"
         "<g:email address='e@example.jp'/></entry>",
         {}},
        {"an entry below another element is no contact",
         "<author><entry><title type='text'>F</title><gd:email address='f@example.jp'/></entry></author>",
         {}},
    };
    // Parsed once for all rows, since the contact parser only reads the groups.
    const auto groups = FixtureGroups();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new list for each row, because the parser appends and would otherwise carry the
        // contacts of earlier rows along.
        TGoogleContactList contacts;
        ASSERT_TRUE(ParseContactFeed(ContactFeed(row.entries), groups, contacts));
        EXPECT_EQ(ContactsOf(contacts), row.expected);
    }
}

// With two groups under the id "dup" the later one wins, so the result is "New" and not "Old".
TEST(ContactFeed, GroupNameOfIdTakesTheLastGroupWithExactlyThatId) {
    TGoogleContactGroupList groups;
    groups.push_back(std::make_unique<TGoogleContactGroupItem>("Old", "dup"));
    groups.push_back(std::make_unique<TGoogleContactGroupItem>("Other", "x"));
    groups.push_back(std::make_unique<TGoogleContactGroupItem>("New", "dup"));
    EXPECT_EQ(GroupNameOfId(groups, "dup"), "New");
    EXPECT_EQ(GroupNameOfId(groups, "x"), "Other");
    // Ids are compared with their letter case, unlike element names. An id that is not found gives
    // an empty name and no error, the same empty name that leaves two tabs together in a contact's
    // groups.
    EXPECT_EQ(GroupNameOfId(groups, "DUP"), "");
    EXPECT_EQ(GroupNameOfId(groups, ""), "");
}

TEST(ContactFeed, BodyIsReadAsUtf8WhateverItDeclares) {
    // The first two declare an encoding that the bytes do not have. A parser that obeyed them
    // would decode the UTF-8 title wrongly and return other characters. The third starts with a
    // UTF-8 byte order mark, which must not count as text before the feed, and the last has no
    // declaration at all.
    const char* const prologues[] = {
        "<?xml version='1.0' encoding='ISO-8859-1'?>",
        "<?xml version='1.0' encoding='Shift_JIS'?>",
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>",
        "",
    };
    for (const char* prologue : prologues) {
        SCOPED_TRACE(prologue);
        TGoogleContactGroupList groups;
        ASSERT_TRUE(ParseGroupFeed(std::string(prologue) +
                                       "<feed xmlns='http://www.w3.org/2005/Atom'><entry><id>g1</id>"
                                       "<title type='text'>家族 Ünïcode</title></entry></feed>",
                                   groups));
        // The title mixes three-byte characters (家族) with two-byte ones (Ü, ï), so a wrong
        // decoding of either kind would show.
        EXPECT_EQ(GroupsOf(groups), (std::vector<Group>{{"家族 Ünïcode", "g1"}}));
    }
}

TEST(ContactFeed, BodyThatIsNoFeedFailsAndAppendsNothing) {
    // A complete and valid feed. Several rows cut it short or add to it, so the damage is the only
    // reason for them to fail.
    const std::string feed = ContactFeed(kContactEntries);
    struct Row {
        const char* name;
        std::string body;
    };
    // In the rows with the end tag missing, a second document or trailing text, all the contacts
    // are complete before the fault is met. Nothing may be appended even then, so the items can go
    // into the caller's list only after the whole body has been read. The last row is well-formed
    // and has an entry with id and title, and fails because its root element is not a feed.
    const Row rows[] = {
        {"empty", ""},
        {"blank", " \r\n"},
        {"JSON error", R"({"error": {"code": 401, "message": "Invalid Credentials"}})"},
        {"cut off in an entry", feed.substr(0, feed.size() / 2)},
        {"end tag missing", feed.substr(0, feed.rfind("</feed>"))},
        {"mismatched end tag", "<feed><entry><title>A</entry></title></feed>"},
        {"unclosed attribute", "<feed><entry><gd:email address='a@example.jp/></entry></feed>"},
        {"two documents", feed + feed},
        {"text after the feed", feed + "trailing"},
        {"text before the feed", "HTTP/1.1 200 OK\r\n\r\n" + feed},
        {"a well-formed page that is no feed", "<html><body><entry><id>x</id><title>A</title></entry></body></html>"},
    };
    const auto groups = FixtureGroups();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TGoogleContactGroupList groupsOut;
        // One item in the list beforehand reveals both kinds of harm: a size of 2 or more would
        // mean a partial result, and 0 a list that was cleared.
        groupsOut.push_back(std::make_unique<TGoogleContactGroupItem>("earlier", "e"));
        EXPECT_FALSE(ParseGroupFeed(row.body, groupsOut));
        EXPECT_EQ(groupsOut.size(), 1u);
        TGoogleContactList contacts;
        contacts.push_back(std::make_unique<TGoogleContactItem>("old@example.jp", "Old", "\t"));
        // Both parsers get the same body, so the two must agree on what they refuse.
        EXPECT_FALSE(ParseContactFeed(row.body, groups, contacts));
        EXPECT_EQ(contacts.size(), 1u);
    }
}

}  // namespace
}  // namespace postlift::test
