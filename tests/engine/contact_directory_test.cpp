// The contact stage against the fake Google: the feed requests, their failures, and a whole run into Dovecot in
// which a contact group picks the mailbox and the contact's name goes into the uploaded copy.

#include <gtest/gtest.h>

#include <algorithm>

#include "auth/token_store.h"
#include "engine/engine_fixture.h"
#include "mail/mime_message.h"
#include "support/dovecot_server.h"
#include "support/fake_google.h"
#include "support/imap_probe.h"
#include "support/scoped_env.h"

namespace postlift::test {
namespace {

constexpr char kFamilyId[] = "http://www.google.com/m8/feeds/groups/tester%40example.com/base/2f1c";

const std::string kGroupFeed = std::string(R"(<?xml version='1.0' encoding='UTF-8'?>
<feed xmlns='http://www.w3.org/2005/Atom' xmlns:gContact='http://schemas.google.com/contact/2008' xmlns:gd='http://schemas.google.com/g/2005'>
<id>tester@example.com</id><title type="text">tester's Contact Groups</title>
<entry><id>)") + kFamilyId + R"(</id><title type="text">Family</title></entry>
</feed>)";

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

class ContactDirectory : public ::testing::Test, public EngineHarness {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_google.Start(m_options)) << m_google.LastError();
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", m_google.CaFile().string());
        const std::string base = m_google.BaseUrl();
        const auto installation =
            m_folder.Write("postlift-oauth.ini", "[OAuth2]\nClientId=" + m_options.clientId +
                                                     "\nClientSecret=" + m_options.clientSecret + "\nTokenUrl=" + base +
                                                     "\nContactsUrl=" + base + "\n");
        m_installation = std::make_unique<ScopedEnv>("POSTLIFT_OAUTH_FILE", installation.string());
        std::filesystem::create_directory(m_folder / "mail");
        m_engine->SetDataFolder((m_folder / "mail").string());
        m_engine->SetGmailContactUse(true);
        ASSERT_TRUE(m_engine->SaveConfig(false));
        ASSERT_TRUE(auth::StoreGmailRefreshToken(IniPath(), m_options.refreshToken));
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Groups, 200, kGroupFeed));
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Contacts, 200, kContactFeed));
    }

    // Whether the stage ran to its end (the run then goes on to the listing).
    bool RunStage() {
        const int endedEarly = EndOfCancelCount();
        m_engine->Start_GetContactData();
        RunPreparation();
        return EndOfCancelCount() == endedEarly;
    }

    std::vector<FakeGoogleRequest> FeedRequests() const {
        auto requests = m_google.Requests();
        std::erase_if(requests, [](const auto& request) { return !request.path.starts_with("/m8/"); });
        return requests;
    }

    static std::string Header(const FakeGoogleRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.headers) {
            if (key == name) return value;
        }
        return "(none)";
    }

    FakeGoogleOptions m_options;
    FakeGoogle m_google;
    std::unique_ptr<ScopedEnv> m_trust;
    std::unique_ptr<ScopedEnv> m_installation;
};

TEST_F(ContactDirectory, FetchesBothFeedsWithTheTokenAndFillsTheLists) {
    for (const int32_t max : {25, 0}) {
        SCOPED_TRACE(max);
        m_engine->SetGmailContactMax(max);
        const auto before = FeedRequests().size();
        ASSERT_TRUE(RunStage());
        const auto requests = FeedRequests();
        ASSERT_EQ(requests.size(), before + 2);
        const auto& groups = requests[before];
        const auto& contacts = requests[before + 1];
        const std::string token = m_options.accessToken;
        EXPECT_EQ(groups.path, "/m8/feeds/groups/default/full");
        EXPECT_EQ(groups.query, "access_token=" + token);
        EXPECT_EQ(contacts.path, "/m8/feeds/contacts/default/full");
        EXPECT_EQ(contacts.query, "access_token=" + token + (max > 0 ? "&max-results=25" : ""));
        for (const auto& request : {groups, contacts}) {
            EXPECT_EQ(Header(request, "Authorization"), "GoogleLogin auth=" + token);
        }
    }
    const auto& list = m_engine->ContactList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Title(), "山田 花子");
    EXPECT_EQ(list[0]->Email(), "hanako@example.jp");
    EXPECT_EQ(list[0]->GroupsTab(), "\tFamily\t");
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
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Groups, 200, kGroupFeed));
        ASSERT_TRUE(m_google.SetContactFeed(FakeGoogle::ContactFeed::Contacts, 200, kContactFeed));
        ASSERT_TRUE(m_google.SetContactFeed(c.feed, c.status, c.body));
        const auto before = FeedRequests().size();
        EXPECT_FALSE(RunStage());
        EXPECT_EQ(FeedRequests().size(), before + c.requests);
        const auto texts = StatusTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end());
    }
    for (const auto& text : StatusTexts()) {
        EXPECT_EQ(text.find(m_options.accessToken), std::string::npos) << text;
        EXPECT_EQ(text.find(m_options.refreshToken), std::string::npos) << text;
    }
}

// Google's tokens need no percent-encoding; one that would is not sent, rather than sent altered.
class ContactDirectoryWithOddToken : public ContactDirectory {
protected:
    ContactDirectoryWithOddToken() { m_options.accessToken = "ya29.a0+odd/token="; }
};

TEST_F(ContactDirectoryWithOddToken, TokenThatWouldNeedEncodingIsNotSent) {
    EXPECT_FALSE(RunStage());
    EXPECT_TRUE(FeedRequests().empty());
    const auto texts = StatusTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Gmail連絡先 - グループ取得失敗()"), texts.end());
}

TEST_F(ContactDirectory, NoRequestWhenNothingNeedsContacts) {
    m_engine->SetGmailContactUse(false);
    m_folder.Write("postlift.flt", "Target=From;MatchStr=Family;ConvGroup=-1;Enabled=0\r\n");
    EXPECT_TRUE(RunStage());
    EXPECT_TRUE(m_google.Requests().empty()) << "not even a token request";
}

TEST_F(ContactDirectory, GroupFilterPicksTheMailboxAndTheNameGoesIntoTheCopy) {
    // The stored refresh token serves the mail login too (XOAUTH2), which Dovecot checks with the fake.
    const DovecotUser user{m_options.user, "not used"};
    DovecotServer dovecot;
    DovecotOptions options;
    options.users = {user};
    options.oauth2IntrospectionUrl = m_google.IntrospectionUrl();
    ASSERT_TRUE(dovecot.Start(options)) << dovecot.LastError();
    ASSERT_TRUE(dovecot.CreateMailboxes(user.name, {"family", "other"}));
    const auto bundle = m_folder.Write("trust.pem", ReadBytes(dovecot.CaFile()) + ReadBytes(m_google.CaFile()));
    const ScopedEnv trustBoth("SSL_CERT_FILE", bundle.string());
    m_engine->SetImap4Host({"127.0.0.1", user.name, user.password, dovecot.Port(), false});
    m_engine->SetLabelRcv("other");
    m_engine->SetLabelSnd("other");
    ASSERT_TRUE(m_engine->SaveConfig(false));
    m_folder.Write("postlift.flt", "Target=From;MatchStr=Family;ConvGroup=-1;Imap4Label=family\r\n");
    WriteBytes(m_folder / "mail" / "1.eml",
               "Return-Path: <hanako@example.jp>\r\nFrom: hanako@example.jp\r\n"
               "Subject: from family\r\n\r\nhi\r\n");
    WriteBytes(m_folder / "mail" / "2.eml",
               "Return-Path: <x@example.jp>\r\nFrom: x@example.jp\r\nSubject: other\r\n\r\nhi\r\n");
    m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
        m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
    };
    m_engine->Execute_FileList();
    RunUntilIdle();

    ImapProbe probe({dovecot.Port(), dovecot.CaFile(), user.name, user.password, {}});
    ImapInspection inspection;
    ASSERT_TRUE(probe.Inspect(true, inspection)) << probe.LastFailure().message;
    ASSERT_EQ(inspection.Find("family")->messages.size(), 1u);
    ASSERT_EQ(inspection.Find("other")->messages.size(), 1u);
    const auto copy = m_folder.Write("copy.eml", inspection.Find("family")->messages[0].bytes);
    mail::MimeMessage message;
    ASSERT_TRUE(message.LoadFromFile(copy.string()));
    EXPECT_EQ(mail::MimeMessage::RenderAddresses(message.Addresses(mail::AddressField::From)),
              "\"山田 花子\" <hanako@example.jp>");
    EXPECT_EQ(inspection.Find("other")->messages[0].bytes.find("山田"), std::string::npos);
}

}  // namespace
}  // namespace postlift::test
