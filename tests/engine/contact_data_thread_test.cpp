/*
 * Runs the engine's contact stage with Start_GetContactData followed by RunPreparation and checks
 * what it leaves behind: the filters read from postlift.flt, the contact list, the status texts
 * and the step that follows. The fixture's OnFileList handler only counts, so one listing means
 * the stage ran to its end and none means the run stopped before it. Contacts are either not
 * needed here or cannot be had for want of a token.
 */
#include "engine/contacts/contact_data_thread.h"

#include <gtest/gtest.h>

#include "engine/engine_fixture.h"

namespace postlift::test {
namespace {

class ContactStage : public EngineFixture {
protected:
    ContactStage() {
        std::filesystem::create_directory(m_folder / "mail");
        m_folder.Write("postlift.ini", "[EmlFile]\r\nFolder=" + (m_folder / "mail").string() + "\r\n");
        // EXPECT and not ASSERT, since gtest's ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(m_engine->LoadConfig());
        m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) { ++m_listings; };
    }

    void RunStage() {
        m_engine->Start_GetContactData();
        RunPreparation();
    }

    int m_listings = 0;
};

TEST_F(ContactStage, LoadsTheFiltersAndGoesOnToTheListing) {
    // A stale contact is handed over first. The list is empty afterwards, so the stage replaces
    // the lists even when it fetches no contacts.
    engine::FiltersAndContacts old;
    old.contacts.push_back(std::make_unique<TGoogleContactItem>("old@example.jp", "Old", "\t"));
    m_engine->HandOverFiltersAndContacts(std::move(old));
    // The middle line is empty and still counts, so the file gives three filters; the final line
    // end adds no fourth. The last one matches groups but is disabled, so it asks for no contacts.
    m_folder.Write("postlift.flt", "Caption=one;Imap4Label=A\r\n\r\nEnabled=0;Caption=three;ConvGroup=-1\r\n");
    RunStage();
    const auto& filters = m_engine->FiltersAndContactLists().filters;
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0]->Caption(), "one");
    EXPECT_EQ(filters[1]->Caption(), "") << "an empty line gives a default rule";
    EXPECT_TRUE(filters[1]->Enabled());
    EXPECT_EQ(filters[2]->Caption(), "three");
    EXPECT_TRUE(m_engine->FiltersAndContactLists().contacts.empty());
    EXPECT_EQ(m_listings, 1);
    const auto texts = StatusTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "フィルタ - 読み込み中...");
    EXPECT_EQ(texts[1], "フィルタ - 読み込み完了");
}

TEST_F(ContactStage, MissingFilterFileIsNoFilters) {
    RunStage();
    EXPECT_TRUE(m_engine->FiltersAndContactLists().filters.empty());
    EXPECT_EQ(m_listings, 1);
    // The first status text is already the listing's, so a missing file does not even report the
    // loading of filters.
    EXPECT_EQ(StatusTexts().front(), "ファイル一覧 - 取得中...");
}

// Contacts are needed but there is no token to fetch them with: the run ends after the filters, and says why.
TEST_F(ContactStage, NeededContactsWithoutATokenEndTheRunWithTheReason) {
    struct Case {
        const char* name;
        bool contactUse;
        std::string filters;
        std::string reason;
    };
    // Each case has one cause alone: contact use without a filter, then an enabled group filter
    // with contact use off.
    const std::vector<Case> cases = {
        {"contact use on", true, "",
         "Gmail連絡先 - no access token for the Google contacts: authorize with Google again, or turn the use of "
         "contacts off"},
        {"an enabled group filter", false, "Caption=家族;Target=To;MatchStr=Family;ConvGroup=-1\r\n",
         "Gmail連絡先 - the filter \"家族\" matches contact groups, which needs the Google contacts: turn the use of "
         "contacts on and authorize with Google, or disable the filter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine->SetGmailContactUse(c.contactUse);
        m_folder.Write("postlift.flt", c.filters);
        // The engine and its status texts are kept from case to case, so only what this run adds
        // is compared.
        const auto before = StatusTexts().size();
        const auto cancelsBefore = EndOfCancelCount();
        RunStage();
        EXPECT_EQ(m_listings, 0);
        EXPECT_EQ(EndOfCancelCount(), cancelsBefore + 1);
        const auto texts = StatusTexts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
                  (std::vector<std::string>{"フィルタ - 読み込み中...", "フィルタ - 読み込み完了",
                                            "Gmail連絡先 - アクセストークンを取得できませんでした", c.reason}));
    }
}

}  // namespace
}  // namespace postlift::test
