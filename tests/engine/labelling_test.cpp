/*
 * Checks how a listing decides what to do with a message: whether it counts as sent or received,
 * which mailbox the filters choose, and which missing addresses and contact names are filled in.
 * Each test first changes the engine's settings or the shared lists of filters and contacts, then
 * builds a new labeller from them and gives it a message parsed from a file. The questions return
 * a value and leave the message alone, while the calls that fill in data change it in place and
 * return whether they changed something.
 */
#include "engine/listing/labelling.h"

#include <gtest/gtest.h>

#include "common/date_time.h"
#include "engine/engine_fixture.h"
#include "mail/mime_message.h"

namespace postlift::test {
namespace {

using mail::AddressField;
using mail::MailAddress;
using mail::MimeMessage;

class Labelling : public EngineFixture {
protected:
    // The configuration is loaded before a test body runs, so it cannot overwrite what the test
    // sets. EXPECT is used because the ASSERT macros return from the function, which a constructor
    // does not allow.
    Labelling() { EXPECT_TRUE(m_engine->LoadConfig()); }

    // The headers must end with a line break of their own, because only the empty line that
    // divides them from the body is added here.
    MimeMessage Parse(const std::string& headers, const std::string& body = "body text\r\n") {
        MimeMessage message;
        EXPECT_TRUE(message.LoadFromFile(m_folder.Write("message.eml", headers + "\r\n" + body)));
        return message;
    }

    // The order of the calls matters, since filters are tried from the first to the last.
    void AddFilter(const std::string& line) { m_found->filters.push_back(std::make_unique<TEmlFilterItem>(line)); }

    // The groups come as one text with a tab before, between and after the names, such as
    // "\tFamily\tGolf\t"; a contact without groups has a single tab.
    void AddContact(const std::string& email, const std::string& title, const std::string& groupsTab) {
        m_found->contacts.push_back(std::make_unique<TGoogleContactItem>(email, title, groupsTab));
    }

    // What a listing started now would label with.
    engine::Labelling Make() const {
        // The server's mailbox list is left empty, so the results here depend only on the settings
        // and on m_found. Call this again after each change instead of keeping an old labeller.
        return engine::Labelling(m_engine->Settings(), std::make_shared<engine::ServerMailboxes>(), m_found);
    }

    std::shared_ptr<engine::FiltersAndContacts> m_found = std::make_shared<engine::FiltersAndContacts>();
};

TEST_F(Labelling, SentOrReceived) {
    // This is the limit for the iMode rule: a message must be older than midnight on this day to
    // fall under it.
    m_engine->SetiModeDate(EncodeDateTime(2010, 9, 1, 0, 0, 0, 0));
    struct Case {
        const char* name;
        std::string headers;
        bool iMode;
        bool sent;
    };
    // A Return-Path with a value decides for received. Without one, the iMode rule can still turn
    // sent into received, but only if it is switched on, the message is old enough and it has a
    // recipient. Noon UTC on the limit day is not before that day's midnight in any time zone from
    // UTC-12 to UTC+14.
    const std::vector<Case> cases = {
        {"return path means received",
         "Return-Path: <a@example.jp>\r\nTo: b@example.jp\r\nDate: Tue, 1 Jun 2010 08:00:00 +0900\r\n", false, false},
        {"no return path means sent", "To: b@example.jp\r\nDate: Tue, 1 Jun 2010 08:00:00 +0900\r\n", false, true},
        {"old message with a recipient is received under the iMode rule",
         "To: b@example.jp\r\nDate: Tue, 1 Jun 2010 08:00:00 +0900\r\n", true, false},
        {"old message without a recipient stays sent", "From: a@example.jp\r\nDate: Tue, 1 Jun 2010 08:00:00 +0900\r\n",
         true, true},
        {"a message on the iMode day itself stays sent", "To: b@example.jp\r\nDate: Wed, 1 Sep 2010 12:00:00 +0000\r\n",
         true, true},
        {"empty return path is sent", "Return-Path:\r\nTo: b@example.jp\r\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one engine, so the rule is switched on or off for each of them before the
        // labeller is made.
        m_engine->SetiModeConv(c.iMode);
        EXPECT_EQ(Make().IsSendMail(Parse(c.headers)), c.sent);
    }
}

TEST_F(Labelling, FiltersPickTheFirstMatchingMailbox) {
    const std::string received =
        "Return-Path: <boss@example.jp>\r\nFrom: Boss <boss@example.jp>\r\nTo: me@example.jp, Team "
        "<team@example.jp>\r\n"
        "Subject: Invoice 42\r\nX-Tag: =?UTF-8?B?5pel5pys?=\r\n";
    // With no Return-Path this one counts as sent, which is what the mail type rows need.
    const std::string sent = "From: me@example.jp\r\nTo: friend@example.jp\r\nSubject: hello\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> filters;
        std::string headers;
        std::string label;
    };
    // Match type 0 asks for the whole value, 1 for a part of it and 2 for its absence; a filter
    // without a type acts as 1, and letter case is ignored. Without a target the value compared is
    // empty: it equals an empty MatchStr, contains no "x", and so always passes "does not contain
    // x". A filter with only a caption must not catch all mail.
    const std::vector<Case> cases = {
        {"contains, letters without case", {"Target=Subject;MatchStr=INVOICE;Imap4Label=Bills"}, received, "Bills"},
        {"raw value keeps encoded words", {"Target=X-Tag;MatchStr=日本;Imap4Label=L"}, received, ""},
        {"equal to", {"Target=Subject;MatchStr=invoice 42;matchtype=0;Imap4Label=Eq"}, received, "Eq"},
        {"equal to needs the whole value", {"Target=Subject;MatchStr=invoice;matchtype=0;Imap4Label=Eq"}, received, ""},
        {"does not contain", {"Target=Subject;MatchStr=party;matchtype=2;Imap4Label=NotParty"}, received, "NotParty"},
        {"unknown match type", {"Target=Subject;MatchStr=Invoice;matchtype=3;Imap4Label=X"}, received, ""},
        {"received only skips sent mail", {"Target=To;MatchStr=friend;mailtype=1;Imap4Label=R"}, sent, ""},
        {"sent only", {"Target=To;MatchStr=friend;mailtype=2;Imap4Label=S"}, sent, "S"},
        {"mail type 5 never applies", {"Target=To;MatchStr=friend;mailtype=5;Imap4Label=S"}, sent, ""},
        {"disabled filter", {"Enabled=0;Target=Subject;MatchStr=Invoice;Imap4Label=Off"}, received, ""},
        {"first match wins",
         {"Target=Subject;MatchStr=Invoice;Imap4Label=First", "Target=From;MatchStr=boss;Imap4Label=Second"},
         received,
         "First"},
        {"body", {"Target=body;MatchStr=BODY TEXT;Imap4Label=Body"}, received, "Body"},
        {"header", {"Target=HEADER;MatchStr=x-tag:;Imap4Label=Head"}, received, "Head"},
        {"any of several targets", {"Target=Cc,To,Bcc;MatchStr=team@;Imap4Label=Team"}, received, "Team"},
        {"no target, equal to empty", {"MatchStr=;matchtype=0;Imap4Label=Empty"}, received, "Empty"},
        {"no target, contains never", {"MatchStr=x;matchtype=1;Imap4Label=Never"}, received, ""},
        {"no target, does not contain always", {"MatchStr=x;matchtype=2;Imap4Label=Always"}, received, "Always"},
        {"caption only never matches", {"Caption=x"}, received, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filters left from the row before could match first and hide the result of this one.
        m_found->filters.clear();
        for (const auto& line : c.filters) AddFilter(line);
        // An empty label means that no filter matched.
        EXPECT_EQ(Make().MatchLabel(Parse(c.headers)), c.label);
    }
}

TEST_F(Labelling, GroupFiltersCompareTheContactsGroups) {
    AddContact("mother@example.jp", "Mother", "\tFamily\t");
    AddContact("uncle@example.jp", "Uncle", "\tFamily\tGolf\t");
    // ConvGroup=-1 makes the filter compare the groups of the contacts behind the addresses
    // instead of the addresses themselves. Match type 0 then needs Family to be the only group
    // found.
    AddFilter("Target=To;MatchStr=Family;ConvGroup=-1;matchtype=0;Imap4Label=FamilyBox");
    struct Case {
        const char* name;
        std::string to;
        std::string label;
    };
    // The uncle is also in Golf, so his groups are more than Family and the filter fails, alone or
    // beside the mother. A stranger has no groups and does no harm. Mother@ with a capital finds
    // no contact, so there is nothing to compare.
    const std::vector<Case> cases = {
        {"single address of a contact in the group only", "mother@example.jp", "FamilyBox"},
        {"contact in a second group as well", "uncle@example.jp", ""},
        {"second address of a contact", "mother@example.jp, uncle@example.jp", ""},
        {"address of no contact adds nothing", "stranger@example.jp, mother@example.jp", "FamilyBox"},
        {"letter case of the address counts", "Mother@example.jp", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Make().MatchLabel(Parse("Return-Path: <x@example.jp>\r\nTo: " + c.to + "\r\n")), c.label);
    }
    // The equality filter goes first, so that only the new one can give a label.
    m_found->filters.clear();
    // Match type 1 accepts part of a group name in another letter case: "gol" is found in Golf,
    // even though the uncle has a second group.
    AddFilter("Target=To;MatchStr=gol;ConvGroup=-1;matchtype=1;Imap4Label=GolfBox");
    EXPECT_EQ(Make().MatchLabel(Parse("Return-Path: <x@example.jp>\r\nTo: uncle@example.jp\r\n")), "GolfBox");
}

TEST_F(Labelling, IModeAddressFillsTheMissingParty) {
    m_engine->AssigniModeAddress("me@docomo.ne.jp");
    m_engine->SetiModeDate(EncodeDateTime(2010, 9, 1, 0, 0, 0, 0));
    // This date lies before the limit, so the messages built on it fall under the rule.
    const std::string old = "Date: Tue, 1 Jun 2010 08:00:00 +0900\r\n";
    {
        auto message = Parse(old + "To: a@example.jp\r\n");
        ASSERT_TRUE(Make().SetiModeAddress(message));
        EXPECT_EQ(message.Addresses(AddressField::From).at(0).Address, "me@docomo.ne.jp");
    }
    {
        // With both parties missing, From comes first and takes the address; To stays empty.
        auto message = Parse(old);
        ASSERT_TRUE(Make().SetiModeAddress(message));
        EXPECT_EQ(message.Addresses(AddressField::From).at(0).Address, "me@docomo.ne.jp");
        EXPECT_TRUE(message.Addresses(AddressField::To).empty()) << "only one address is inserted";
    }
    {
        // A sender is present here, so the own address must be the recipient's.
        auto message = Parse(old + "From: a@example.jp\r\n");
        ASSERT_TRUE(Make().SetiModeAddress(message));
        EXPECT_EQ(message.Addresses(AddressField::To).at(0).Address, "me@docomo.ne.jp");
    }
    {
        auto complete = Parse(old + "From: a@example.jp\r\nTo: b@example.jp\r\n");
        EXPECT_FALSE(Make().SetiModeAddress(complete));
        // This message lacks a sender just like the first one, so only its date, after the limit,
        // keeps it from being changed.
        auto recent = Parse("Date: Thu, 2 Sep 2010 12:00:00 +0900\r\nTo: b@example.jp\r\n");
        EXPECT_FALSE(Make().SetiModeAddress(recent));
    }
}

TEST_F(Labelling, ContactTitlesAndTheSplitCarrierAddress) {
    // Two contacts share one address. The later one must win, so the old title may not appear in
    // the results.
    AddContact("taro@example.jp", "Taro (old)", "\t");
    AddContact("taro@example.jp", "Taro", "\t");
    // The contact is stored without quotes, although the repaired address in the list has them;
    // the search must find it all the same.
    AddContact("hanako..x@docomo.ne.jp", "Hanako", "\t");
    std::vector<MailAddress> list = {
        {"", "taro@example.jp"},                 // looked up; the contact nearest the end names it
        {"taro@example.jp", "taro@example.jp"},  // a name equal to the address is looked up too
        {"Own Name", "taro@example.jp"},         // keeps its own name
        {" hanako..x ", "@docomo.ne.jp"},        // split by the reader: repaired, then found unquoted
        {"jiro..y", "@docomo.ne.jp"},            // repaired, no contact
        {"", "nobody@example.jp"},
    };
    // The list is changed in place, and one changed entry is enough for true.
    ASSERT_TRUE(Make().SetContactTitleToList(list));
    // The repair trims the name and puts it in quotes before the domain: " hanako..x " and
    // "@docomo.ne.jp" become "hanako..x"@docomo.ne.jp, as two dots in a row are not valid in an
    // unquoted local part. The name then comes from the contact, or is empty if there is none,
    // since the old one was really part of the address.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Taro", "taro@example.jp"},      {"Taro", "taro@example.jp"},
        {"Own Name", "taro@example.jp"},  {"Hanako", "\"hanako..x\"@docomo.ne.jp"},
        {"", "\"jiro..y\"@docomo.ne.jp"}, {"", "nobody@example.jp"},
    };
    // The size is checked first because the loop uses one index for both lists.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].Name, expected[i].first) << i;
        EXPECT_EQ(list[i].Address, expected[i].second) << i;
    }

    // Here the contact itself is stored with quotes, so the search has to try the quoted form of
    // the repaired address too.
    std::vector<MailAddress> quotedContact = {{"saburo", "@docomo.ne.jp"}};
    AddContact("\"saburo\"@docomo.ne.jp", "Saburo", "\t");
    ASSERT_TRUE(Make().SetContactTitleToList(quotedContact));
    EXPECT_EQ(quotedContact[0].Name, "Saburo");

    // No contact exists for the first entry, and the second keeps its own name although a contact
    // has its address, so false must come back.
    std::vector<MailAddress> untouched = {{"", "nobody@example.jp"}, {"Name", "taro@example.jp"}};
    EXPECT_FALSE(Make().SetContactTitleToList(untouched));
}

TEST_F(Labelling, ContactTitlesAreWrittenIntoTheMessage) {
    AddContact("taro@example.jp", "山田 太郎", "\t");
    auto message = Parse("From: taro@example.jp\r\nTo: me@example.jp\r\nCc: Own <taro@example.jp>\r\n");
    // Headers with a bare address get the contact's title, while the name already written in Cc
    // stays.
    ASSERT_TRUE(Make().SetGoogleContactTitle(message));
    EXPECT_EQ(message.Addresses(AddressField::From).at(0).Name, "山田 太郎");
    EXPECT_EQ(message.Addresses(AddressField::Cc).at(0).Name, "Own");
    // A contact in no group gives a single tab and an unknown address gives an empty text, so the
    // two can be told apart. The second lookup fails because the letter case of the address
    // counts.
    EXPECT_EQ(Make().GetContactGroupsTab("taro@example.jp"), "\t");
    EXPECT_EQ(Make().GetContactGroupsTab("TARO@example.jp"), "");
}

}  // namespace
}  // namespace postlift::test
