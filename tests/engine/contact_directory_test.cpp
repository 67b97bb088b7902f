// The contact stage against the fake Google, from the People API (the default) and from the Atom feeds: the
// requests, paging, their failures, and a whole run into Dovecot in which a contact group picks the mailbox and the
// contact's name goes into the uploaded copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "auth/token_store.h"
#include "engine/engine_fixture.h"
#include "mail/mime_message.h"
#include "net/http_client.h"
#include "support/dovecot_server.h"
#include "support/fake_google.h"
#include "support/imap_probe.h"
#include "support/scoped_env.h"
#include "support/server_availability.h"

namespace postlift::test {
namespace {

constexpr char kFamilyId[] = "http://www.google.com/m8/feeds/groups/tester%40example.com/base/2f1c";

// The feed has an id and title of its own, outside any entry. They must not turn into a group.
const std::string kGroupFeed = std::string(R"(<?xml version='1.0' encoding='UTF-8'?>
<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gContact='http://schemas.google.com/contact/2008' xmlns:gd='http://schemas.google.com/g/2005'>
<id>tester@example.com</id><title type="text">tester's Contact Groups</title>
<entry><id>)") + kFamilyId + R"(</id><title type="text">Family</title></entry>
</feed>)";

// The first contact belongs to Family and has an ideographic space in the name. The second belongs
// to a group that kGroupFeed does not list, which gives it a group with an empty name.
const std::string kContactFeed = std::string(R"(<?xml version='1.0' encoding='UTF-8'?>
<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gContact='http://schemas.google.com/contact/2008' xmlns:gd='http://schemas.google.com/g/2005'>
<id>tester@example.com</id><title type="text">tester's Contacts</title>
<entry><title type="text">山田　花子</title>
<gContact:groupMembershipInfo deleted='false' href=')") +
                                 kFamilyId + R"('/>
<gd:email rel='http://schemas.google.com/g/2005#home' address='hanako@example.jp' primary='true'/></entry>
<entry><title type="text">Unknown group</title>
<gContact:groupMembershipInfo deleted='false' href='http://www.google.com/m8/feeds/groups/x/base/gone'/>
<gd:email rel='http://schemas.google.com/g/2005#work' address='other@example.jp'/></entry>
</feed>)";

// The same Family group as in the feed, here beside a system group. Memberships refer to
// resourceName, so the contactGroups/2f1c here has to agree with the one in kPeoplePage1.
const std::string kPeopleGroups = R"({"contactGroups": [
  {"resourceName": "contactGroups/myContacts", "groupType": "SYSTEM_CONTACT_GROUP", "name": "myContacts",
   "formattedName": "My Contacts"},
  {"resourceName": "contactGroups/2f1c", "groupType": "USER_CONTACT_GROUP", "name": "Family", "formattedName": "Family"}
], "totalItems": 2})";

// Two pages: the second is asked for with the first one's token.
const std::string kPeoplePage1 = R"({"connections": [
  {"resourceName": "people/c1", "names": [{"displayName": "山田　花子"}],
   "emailAddresses": [{"value": "hanako@example.jp"}],
   "memberships": [{"contactGroupMembership": {"contactGroupResourceName": "contactGroups/2f1c"}}]}
], "nextPageToken": "page-2", "totalPeople": 2})";
// Without a nextPageToken this page is the last one, which ends the paging.
const std::string kPeoplePage2 = R"({"connections": [
  {"resourceName": "people/c2", "names": [{"displayName": "Unknown group"}],
   "emailAddresses": [{"value": "other@example.jp"}],
   "memberships": [{"contactGroupMembership": {"contactGroupResourceName": "contactGroups/gone"}}]}
], "totalPeople": 2})";

// Joins the engine harness to a fake Google that serves both contact sources. SetUp loads the
// bodies of both, whichever source is chosen, so it is the recorded requests that show which one
// the engine used.
class ContactDirectory : public ::testing::Test, public EngineHarness {
protected:
    // Only stores the choice. The fake is started in SetUp, so a derived fixture can still change
    // m_options in its own constructor and have the fake take it over.
    explicit ContactDirectory(std::string api = "feeds") : m_api(std::move(api)) {}

    // The order matters: the fake has to run before its CA file and base URL can be put into the
    // environment and the installation file, and all of it has to be in place before a test starts
    // the stage.
    void SetUp() override {
        ASSERT_TRUE(m_google.Start(m_options)) << m_google.LastError();
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", m_google.CaFile().string());
        const std::string base = m_google.BaseUrl();
        // The token, feeds and People addresses all lead to the one fake, so its request list
        // holds the traffic of all three. FeedRequests picks out the contact part.
        const auto installation =
            m_folder.Write("postlift-oauth.ini", "[OAuth2]\nClientId=" + m_options.clientId +
                                                     "\nClientSecret=" + m_options.clientSecret + "\nTokenUrl=" + base +
                                                     "\nContactsUrl=" + base + "\nPeopleUrl=" + base +
                                                     "\nContactsApi=" + m_api + "\n");
        m_installation = std::make_unique<ScopedEnv>("POSTLIFT_OAUTH_FILE", installation.string());
        std::filesystem::create_directory(m_folder / "mail");
        m_engine->SetDataFolder((m_folder / "mail").string());
        // Contact use makes the stage fetch contacts even without a group filter, and the refresh
        // token stored below lets it get an access token for them. The tests that need no contacts
        // turn it off again.
        m_engine->SetGmailContactUse(true);
        ASSERT_TRUE(m_engine->SaveConfig(false));
        ASSERT_TRUE(auth::StoreGmailRefreshToken(IniPath(), m_options.refreshToken));
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Groups, 200, kGroupFeed));
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Contacts, 200, kContactFeed));
        ASSERT_TRUE(m_google.SetPeoplePage(FakeGoogle::ContactFeed::PeopleGroups, kPeopleGroups));
        ASSERT_TRUE(m_google.SetPeoplePage(FakeGoogle::ContactFeed::PeopleConnections, kPeoplePage1));
        // Filed under the page token, so the fake gives this page only to a request that carries
        // pageToken=page-2. A request without a token gets the first page.
        ASSERT_TRUE(m_google.SetPeoplePage(FakeGoogle::ContactFeed::PeopleConnections, kPeoplePage2, "page-2"));
    }

    // Whether the stage ran to its end (the run then goes on to the listing).
    bool RunStage() {
        // A test may run the stage several times on one engine, so the counter is compared with
        // its value before this run and not with zero.
        const int endedEarly = EndOfCancelCount();
        m_engine->Start_GetContactData();
        RunPreparation();
        return EndOfCancelCount() == endedEarly;
    }

    // The requests for contacts, of either source.
    std::vector<FakeGoogleRequest> FeedRequests() const {
        auto requests = m_google.Requests();
        // Drops the token requests, which reach the same server. Feed paths start with /m8/ and
        // People paths with /v1/, so one filter serves both sources.
        std::erase_if(requests, [](const auto& request) {
            return !request.path.starts_with("/m8/") && !request.path.starts_with("/v1/");
        });
        return requests;
    }

    // Gives the first header with exactly this name, letter case included. The text for a missing
    // header differs from an empty value, so a failed comparison shows which of the two it was.
    static std::string Header(const FakeGoogleRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.headers) {
            if (key == name) return value;
        }
        return "(none)";
    }

    // A whole run into Dovecot: a filter for the group "Family" routes hanako's message, whose copy carries her name.
    void RunGroupFilterIntoDovecot();

    const std::string m_api;
    // Handed to Start in SetUp. The tests compare requests with the tokens in it, so it must not
    // change after that.
    FakeGoogleOptions m_options;
    FakeGoogle m_google;
    std::unique_ptr<ScopedEnv> m_trust;
    std::unique_ptr<ScopedEnv> m_installation;
};

TEST_F(ContactDirectory, FetchesBothFeedsWithTheTokenAndFillsTheLists) {
    // With 25 the contacts request carries max-results=25; with 0 the parameter is left out, which
    // means no limit. Running twice on one engine also shows that the lists are replaced: they
    // hold two contacts at the end, not four.
    for (const int32_t max : {25, 0}) {
        SCOPED_TRACE(max);
        m_engine->SetGmailContactMax(max);
        const auto before = FeedRequests().size();
        ASSERT_TRUE(RunStage());
        const auto requests = FeedRequests();
        // One request for the groups, then one for the contacts. The groups come first because the
        // contacts name them by id only.
        ASSERT_EQ(requests.size(), before + 2);
        const auto& groups = requests[before];
        const auto& contacts = requests[before + 1];
        const std::string token = m_options.accessToken;
        EXPECT_EQ(groups.path, "/m8/feeds/groups/default/full");
        EXPECT_EQ(groups.query, "access_token=" + token);
        EXPECT_EQ(contacts.path, "/m8/feeds/contacts/default/full");
        EXPECT_EQ(contacts.query, "access_token=" + token + (max > 0 ? "&max-results=25" : ""));
        // The feeds get the token twice, in the query and in a GoogleLogin header. The People API
        // test below expects it in the header alone.
        for (const auto& request : {groups, contacts}) {
            EXPECT_EQ(Header(request, "Authorization"), "GoogleLogin auth=" + token);
        }
    }
    const auto& list = m_engine->FiltersAndContactLists().contacts;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Title(), "山田 花子");
    EXPECT_EQ(list[0]->Email(), "hanako@example.jp");
    EXPECT_EQ(list[0]->GroupsTab(), "\tFamily\t");
    // Every membership adds a name and a tab after the leading tab, so an empty name leaves two
    // tabs side by side.
    EXPECT_EQ(list[1]->GroupsTab(), "\t\t") << "a group the groups feed did not list has an empty name";
    const auto texts = StatusTexts();
    for (const auto* text : {"Gmail連絡先 - グループ取得中...", "Gmail連絡先 - グループ取得完了",
                             "Gmail連絡先 - 連絡先取得中...", "Gmail連絡先 - 連絡先取得完了"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
}

TEST_F(ContactDirectory, FailedFeedsEndTheRunWithTheStatusLine) {
    struct Case {
        const char* name;
        FakeGoogle::ContactFeed feed;
        int status;
        std::string body;
        std::string text;
        std::size_t requests;
    };
    // The last column counts the contact requests: 1 when the groups fail, since the contacts are
    // then not asked for, and 2 when the contacts fail after good groups. A 200 answer with an
    // empty or malformed body is a failure too, so the status text can name a status line that
    // reads OK.
    const std::vector<Case> cases = {
        {"groups refused", FakeGoogle::ContactFeed::Groups, 401, "<html>no</html>",
         "Gmail連絡先 - グループ取得失敗(HTTP/1.1 401 Unauthorized)", 1},
        {"groups empty", FakeGoogle::ContactFeed::Groups, 200, "", "Gmail連絡先 - グループ取得失敗(HTTP/1.1 200 OK)",
         1},
        {"groups malformed", FakeGoogle::ContactFeed::Groups, 200, "<feed><entry>",
         "Gmail連絡先 - グループ取得失敗(HTTP/1.1 200 OK)", 1},
        {"contacts failing", FakeGoogle::ContactFeed::Contacts, 500, "oops",
         "Gmail連絡先 - 連絡先取得失敗(HTTP/1.1 500 Internal Server Error)", 2},
    };
    m_engine->OnFileList = [](TWorkerThread&, TEmlFileList&) { ADD_FAILURE() << "a failed stage must not list"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake keeps what an earlier case has set, so both feeds are made good again before
        // one is broken. Otherwise "contacts failing" would still stop at the malformed groups of
        // the case before it and count 1 request.
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Groups, 200, kGroupFeed));
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Contacts, 200, kContactFeed));
        ASSERT_TRUE(m_google.SetContactFeed(c.feed, c.status, c.body));
        const auto before = FeedRequests().size();
        EXPECT_FALSE(RunStage());
        EXPECT_EQ(FeedRequests().size(), before + c.requests);
        const auto texts = StatusTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end());
    }
    // The feeds take the access token in the query, so a failure text that quoted the request's
    // address would show it to the user. The texts of all the cases are searched, for the refresh
    // token as well.
    for (const auto& text : StatusTexts()) {
        EXPECT_EQ(text.find(m_options.accessToken), std::string::npos) << text;
        EXPECT_EQ(text.find(m_options.refreshToken), std::string::npos) << text;
    }
}

// Google's tokens need no percent-encoding; one that would is not sent, rather than sent altered.
class ContactDirectoryWithOddToken : public ContactDirectory {
protected:
    // The characters + / and = would have to be percent-encoded in a query. The token is set
    // before SetUp starts the fake, which then hands it out as the access token.
    ContactDirectoryWithOddToken() { m_options.accessToken = "ya29.a0+odd/token="; }
};

TEST_F(ContactDirectoryWithOddToken, TokenThatWouldNeedEncodingIsNotSent) {
    EXPECT_FALSE(RunStage());
    EXPECT_TRUE(FeedRequests().empty());
    const auto texts = StatusTexts();
    // The parentheses are empty because no request was made, so there is no status line to report.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Gmail連絡先 - グループ取得失敗()"), texts.end());
}

TEST_F(ContactDirectory, NoRequestWhenNothingNeedsContacts) {
    // Both reasons to fetch contacts are absent: their use is off, and the one group filter is
    // disabled.
    m_engine->SetGmailContactUse(false);
    m_folder.Write("postlift.flt", "Target=From;MatchStr=Family;ConvGroup=-1;Enabled=0\r\n");
    EXPECT_TRUE(RunStage());
    // Looks at the whole request list and not at FeedRequests, which would hide a request for a
    // token.
    EXPECT_TRUE(m_google.Requests().empty()) << "not even a token request";
}

TEST_F(ContactDirectory, GroupFilterPicksTheMailboxAndTheNameGoesIntoTheCopy) { RunGroupFilterIntoDovecot(); }

// The first message comes from an address that both sources put into Family, so the filter sends
// it to "family". The second sender is no contact, so its message falls back to the label "other",
// which is set for received and sent mail alike. Shared by the tests of the two sources, which
// must lead to the same result.
void ContactDirectory::RunGroupFilterIntoDovecot() {
    // The stored refresh token serves the mail login too (XOAUTH2), which Dovecot checks with the fake.
    const DovecotUser user{m_options.user, "not used"};
    DovecotServer dovecot;
    DovecotOptions options;
    options.users = {user};
    options.oauth2IntrospectionUrl = m_google.IntrospectionUrl();
    POSTLIFT_START_SERVER(dovecot, options);
    ASSERT_TRUE(dovecot.CreateMailboxes(user.name, {"family", "other"}));
    // SSL_CERT_FILE names a single file, but the run talks to two servers with a CA file each. The
    // two are joined into one bundle, which replaces the fixture's setting until this function
    // returns.
    const auto bundle = m_folder.Write("trust.pem", ReadBytes(dovecot.CaFile()) + ReadBytes(m_google.CaFile()));
    const ScopedEnv trustBoth("SSL_CERT_FILE", bundle.string());
    m_engine->SetImap4Host({"127.0.0.1", user.name, user.password, dovecot.Port(), false});
    m_engine->SetLabelRcv("other");
    m_engine->SetLabelSnd("other");
    // SetUp saved the settings before the host and the labels were known, so they are saved again
    // before the run.
    ASSERT_TRUE(m_engine->SaveConfig(false));
    m_folder.Write("postlift.flt", "Target=From;MatchStr=Family;ConvGroup=-1;Imap4Label=family\r\n");
    WriteBytes(m_folder / "mail" / "1.eml",
               "Return-Path: <hanako@example.jp>\r\nFrom: hanako@example.jp\r\n"
               "Subject: from family\r\n\r\nhi\r\n");
    WriteBytes(m_folder / "mail" / "2.eml",
               "Return-Path: <x@example.jp>\r\nFrom: x@example.jp\r\nSubject: other\r\n\r\nhi\r\n");
    // The upload is posted to the dispatcher and not started from inside the handler, so the
    // listing's callback returns before the next step begins.
    m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
        m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
    };
    m_engine->Execute_FileList();
    RunUntilIdle();

    ImapProbe probe({dovecot.Port(), dovecot.CaFile(), user.name, user.password, {}});
    ImapInspection inspection;
    ASSERT_TRUE(probe.Inspect(true, inspection)) << probe.LastFailure().message;
    // One message in each mailbox shows that the filtered message went to "family" instead of
    // "other", not to both. The check also guards the messages[0] below.
    ASSERT_EQ(inspection.Find("family")->messages.size(), 1u);
    ASSERT_EQ(inspection.Find("other")->messages.size(), 1u);
    // The uploaded copy is parsed again, so the From field is compared in decoded form. The file
    // on disk held the bare address; the name in front of it can only come from the contact.
    const auto copy = m_folder.Write("copy.eml", inspection.Find("family")->messages[0].bytes);
    mail::MimeMessage message;
    ASSERT_TRUE(message.LoadFromFile(copy.string()));
    EXPECT_EQ(mail::MimeMessage::RenderAddresses(message.Addresses(mail::AddressField::From)),
              "\"山田 花子\" <hanako@example.jp>");
    EXPECT_EQ(inspection.Find("other")->messages[0].bytes.find("山田"), std::string::npos);
}

class PeopleDirectory : public ContactDirectory {
protected:
    // ContactsApi left empty: the default source.
    PeopleDirectory() : ContactDirectory("") {}
};

TEST_F(PeopleDirectory, ReadsEveryPageWithTheTokenOnlyInTheHeader) {
    ASSERT_TRUE(RunStage());
    const auto requests = FeedRequests();
    // One request for the groups and one for each of the two pages. The first page's nextPageToken
    // comes back as pageToken, with the other parameters unchanged.
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].path, "/v1/contactGroups");
    EXPECT_EQ(requests[0].query, "pageSize=1000");
    EXPECT_EQ(requests[1].path, "/v1/people/me/connections");
    EXPECT_EQ(requests[1].query, "personFields=names,emailAddresses,memberships&pageSize=1000");
    EXPECT_EQ(requests[2].query, "personFields=names,emailAddresses,memberships&pageSize=1000&pageToken=page-2");
    for (const auto& request : requests) {
        EXPECT_EQ(Header(request, "Authorization"), "Bearer " + m_options.accessToken);
        EXPECT_EQ(request.query.find(m_options.accessToken), std::string::npos);
    }
    // The pages are joined in the order they arrive: the contact of the first page is at 0, that
    // of the second at 1.
    const auto& list = m_engine->FiltersAndContactLists().contacts;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Title(), "山田 花子");
    EXPECT_EQ(list[0]->GroupsTab(), "\tFamily\t");
    EXPECT_EQ(list[1]->Email(), "other@example.jp");
    EXPECT_EQ(list[1]->GroupsTab(), "\t\t") << "a group not listed has an empty name";
    // The system group is kept beside the user's own, although no contact here belongs to it.
    EXPECT_EQ(m_engine->FiltersAndContactLists().groups.size(), 2u);
}

TEST_F(PeopleDirectory, ContactMaxStopsThePaging) {
    // The first page holds one address, which already meets a limit of 1. That leaves the groups
    // request and one page, and page-2 is not fetched although its token was given.
    m_engine->SetGmailContactMax(1);
    ASSERT_TRUE(RunStage());
    EXPECT_EQ(FeedRequests().size(), 2U) << "the first page held enough addresses";
    EXPECT_EQ(m_engine->FiltersAndContactLists().contacts.size(), 1u);
}

TEST_F(PeopleDirectory, FailuresNameTheStatusLineAndHandOverNothing) {
    struct Case {
        const char* name;
        FakeGoogle::ContactFeed feed;
        std::string pageToken;
        int status;
        std::string body;
        std::string text;
    };
    // Only the 403 for the connections adds the advice to authorize again; the 401 for the groups
    // gives the bare status line. The truncated page comes after a good first one, and the 200
    // answer does not save it: a body that cannot be parsed is a failure here as with the feeds.
    const std::vector<Case> cases = {
        {"token refused", FakeGoogle::ContactFeed::PeopleGroups, "", 401, R"({"error": {"code": 401}})",
         "Gmail連絡先 - グループ取得失敗(HTTP/1.1 401 Unauthorized)"},
        {"granted for the old scope", FakeGoogle::ContactFeed::PeopleConnections, "", 403,
         R"({"error": {"code": 403}})",
         "Gmail連絡先 - 連絡先取得失敗(HTTP/1.1 403 Forbidden) - Google認証をやり直してください"},
        {"second page truncated", FakeGoogle::ContactFeed::PeopleConnections, "page-2", 200, R"({"connections": [{"na)",
         "Gmail連絡先 - 連絡先取得失敗(HTTP/1.1 200 OK)"},
        {"groups not JSON", FakeGoogle::ContactFeed::PeopleGroups, "", 200, "<html>portal</html>",
         "Gmail連絡先 - グループ取得失敗(HTTP/1.1 200 OK)"},
    };
    m_engine->OnFileList = [](TWorkerThread&, TEmlFileList&) { ADD_FAILURE() << "a failed stage must not list"; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three pages are made good again, so that each case has the one fault it names.
        ASSERT_TRUE(m_google.SetPeoplePage(FakeGoogle::ContactFeed::PeopleGroups, kPeopleGroups));
        ASSERT_TRUE(m_google.SetPeoplePage(FakeGoogle::ContactFeed::PeopleConnections, kPeoplePage1));
        ASSERT_TRUE(m_google.SetPeoplePage(FakeGoogle::ContactFeed::PeopleConnections, kPeoplePage2, "page-2"));
        // The page token picks the page to break. With "page-2" the first page stays good, and the
        // failure comes only after its contact has been read.
        ASSERT_TRUE(m_google.SetContactFeed(c.feed, c.status, c.body, "application/json; charset=UTF-8", c.pageToken));
        EXPECT_FALSE(RunStage());
        const auto texts = StatusTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end());
        EXPECT_TRUE(m_engine->FiltersAndContactLists().contacts.empty()) << "never a partial list";
    }
}

TEST_F(PeopleDirectory, GroupFilterPicksTheMailboxAndTheNameGoesIntoTheCopy) { RunGroupFilterIntoDovecot(); }

// Google takes the requests and never answers.
class SilentDirectory : public ContactDirectory {
protected:
    // Set before SetUp starts the fake, so the very first request, the one for the access token,
    // already gets no answer.
    SilentDirectory() : ContactDirectory("") { m_options.answer = FakeGoogleAnswer::Hang; }
};

// A stop while the stage waits for Google (here the access token) ends the request at once, not at its time-out.
TEST_F(SilentDirectory, AStopEndsARequestUnderWay) {
    // Only started, not waited for: the stage works on its own thread, and the loop below holds
    // the test until the fake has a request. The stop therefore meets a request that is under way
    // and not a stage that has yet to begin.
    m_engine->Start_GetContactData();
    while (m_google.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto stoppedAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_engine->Cancel(ThreadSelection::Both));
    // Waits for the stopped run to end. The time is taken from just before Cancel, so it covers
    // the whole way from the stop to the end of the run.
    RunPreparation();
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, net::HttpClient::kReadTimeout)
        << "ended by the stop, not by the read time-out";
    EXPECT_EQ(EndOfCancelCount(), 1);
    const auto texts = StatusTexts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Gmail連絡先 - アクセストークンを取得できませんでした"),
              texts.end())
        << "a stop is no failure of the token";
}

}  // namespace
}  // namespace postlift::test
