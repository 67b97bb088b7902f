// The engine driven as a window drives it, against a real Dovecot: a second run asked for during an upload, buttons
// pressed at any moment, the engine destroyed in the middle of each stage, and the bytes of a long message reported
// as they go.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/imap_suite.h"
#include "support/test_schedule.h"

namespace postlift::test {
namespace {

constexpr std::uint64_t kLargeMailSize = 8 * 1024 * 1024;

class EngineConcurrency : public ImapSuite<EngineConcurrency> {
public:
    static constexpr bool kLiteralPlus = true;
    static DovecotOptions Options() {
        DovecotOptions options = ImapSuite<EngineConcurrency>::Options();
        options.maxMailSize = kLargeMailSize;
        return options;
    }
};

TEST_F(EngineConcurrency, ARunAskedForDuringAnUploadIsRefusedAndTheUploadFinishesIntact) {
    const auto names = WriteMails("refused-run", 10);
    const auto owner = std::this_thread::get_id();
    std::vector<std::thread::id> handledOn;
    bool asked = false;
    bool listingRefused = false;
    bool reloadRefused = false;
    m_engine->OnFileUploadState = [&](TWorkerThread&, TEmlFileItem&, int32_t state, int64_t, int64_t) {
        handledOn.push_back(std::this_thread::get_id());
        if (state != 3 || asked) return;
        asked = true;
        listingRefused = !m_engine->Execute_FileList();
        reloadRefused = !m_engine->LoadConfig();
    };
    ListAndUpload();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(listingRefused);
    EXPECT_TRUE(reloadRefused);
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_EQ(Listed(), names) << "the items the upload worked on are still there";
    for (const auto id : handledOn) EXPECT_EQ(id, owner);
    ExpectEachStoredOnce("refused-run", names);
}

// Closing the window during the contact stage.
TEST_F(EngineConcurrency, DestroyedDuringTheContactStage) {
    WriteMails("contact-stage", 2);
    WriteBytes(FilterPath(), "");
    bool inContactStage = false;
    m_engine->OnInfoEvent = [&](TPostliftClass&, const std::string& text, int32_t) {
        if (text == "フィルタ - 読み込み中...") inContactStage = true;
    };
    ASSERT_TRUE(m_engine->Execute_FileList());
    m_dispatcher.RunUntil([&] { return inContactStage; });
    m_engine.reset();
    m_dispatcher.Drain();
    EXPECT_FALSE(std::filesystem::exists(MailFolder() / "postlift.lst")) << "nothing was uploaded or recorded";
}

// Closing the window in the middle of an upload: what was recorded is on the server, and the next run sends the
// rest, each message once.
TEST_F(EngineConcurrency, DestroyedDuringAnUploadThenResumedWithoutLossOrDuplicate) {
    const auto names = WriteMails("closed-mid-upload", 12);
    int uploaded = 0;
    m_engine->OnFileUploadState = [&](TWorkerThread&, TEmlFileItem&, int32_t state, int64_t, int64_t) {
        if (state == 4) ++uploaded;
    };
    m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
        m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
    };
    ASSERT_TRUE(m_engine->Execute_FileList());
    m_dispatcher.RunUntil([&] { return uploaded >= 4; });
    m_engine.reset();
    m_dispatcher.Drain();

    RenewEngine();
    m_engine->SetLabelRcv("closed-mid-upload");
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    ExpectEachStoredOnce("closed-mid-upload", names);
}

// The listing stopped as soon as it has handed its items to an upload: the upload does not wait for them for ever,
// sends and records none of them, and the next run sends each once.
TEST_F(EngineConcurrency, AListingStoppedBesideAnUploadLeavesItsItemsForTheNextRun) {
    const auto names = WriteMails("stopped-listing", 6);
    m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
        m_dispatcher.Post([this] { (void)m_engine->Execute_FileUpload(); });
        EXPECT_TRUE(m_engine->Cancel(ThreadSelection::Preparation));
    };
    ASSERT_TRUE(m_engine->Execute_FileList());
    RunUntilIdle();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    const auto inspection = Inspect();
    const auto* mailbox = inspection.Find("stopped-listing");
    ASSERT_NE(mailbox, nullptr);
    EXPECT_TRUE(mailbox->messages.empty()) << "nothing sent";

    RenewEngine();
    m_engine->SetLabelRcv("stopped-listing");
    ListAndUpload();
    ExpectEachStoredOnce("stopped-listing", names);
}

// The window's buttons at moments the schedule picks: reload, upload, stop (of either slot or both) and a reload of
// the settings, each on the event the schedule names, whatever runs then. Whatever they refuse or cut short, a run
// afterwards stores every message once.
TEST_F(EngineConcurrency, ClicksAtAnyMomentLoseAndDoubleNothing) {
    CreateMailboxes({"clicks"});
    m_engine->SetLabelRcv("clicks");
    std::vector<std::string> names;
    std::mt19937 schedule(TestSeed());
    const std::function<void()> buttons[] = {
        [this] { (void)m_engine->Execute_FileList(); },
        [this] { (void)m_engine->Execute_FileUpload(); },
        [this] { (void)m_engine->Cancel(ThreadSelection::Both); },
        [this] { (void)m_engine->Cancel(ThreadSelection::Preparation); },
        [this] { (void)m_engine->Cancel(ThreadSelection::Upload); },
        [this] { (void)m_engine->LoadConfig(); },
    };
    // Outside the trials: work a trial posted may still reach the handlers after it.
    int events = 0;
    int clickAt = 0;
    std::size_t button = 0;
    const auto event = [&] {
        if (++events == clickAt) buttons[button]();
    };
    m_engine->OnInfoEvent = [&](TPostliftClass&, const std::string&, int32_t) { event(); };
    m_engine->OnFileData = [&](TWorkerThread&, TEmlFileItem&) { event(); };
    m_engine->OnFileUploadState = [&](TWorkerThread&, TEmlFileItem&, int32_t, int64_t, int64_t) { event(); };
    m_engine->OnFileList = [&](TWorkerThread&, TEmlFileList&) {
        event();
        m_dispatcher.Post([this] { (void)m_engine->Execute_FileUpload(); });
    };
    for (int trial = 0; trial < StressTrials(8); ++trial) {
        // New mail each time, so that every trial has something to list and send.
        for (int i = 0; i < 6; ++i) {
            names.push_back(std::to_string(1000 + names.size()) + ".eml");
            WriteMail(names.back(), Received("clicks " + names.back()));
        }
        events = 0;
        clickAt = std::uniform_int_distribution<int>(1, 60)(schedule);
        button = std::uniform_int_distribution<std::size_t>(0, std::size(buttons) - 1)(schedule);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": button " + std::to_string(button) + " at event " +
                     std::to_string(clickAt) + " (schedule " + std::to_string(TestSeed()) + ")");
        (void)m_engine->Execute_FileList();
        RunUntilIdle();
    }
    m_dispatcher.Drain();

    RenewEngine();
    m_engine->SetLabelRcv("clicks");
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    ExpectEachStoredOnce("clicks", names);
}

TEST_F(EngineConcurrency, TheBytesOfALongMessageAreReportedAsTheyGo) {
    CreateMailboxes({"long"});
    m_engine->SetLabelRcv("long");
    std::string body;
    while (body.size() < 3 * 1024 * 1024) body += std::string(76, 'x') + "\r\n";
    WriteMail("long.eml", Message("Return-Path: <a@example.jp>\r\nSubject: long\r\n", body));
    const auto size = static_cast<int64_t>(std::filesystem::file_size(MailFolder() / "long.eml"));
    std::vector<std::pair<int64_t, int64_t>> moving;
    m_engine->OnFileUploadState = [&](TWorkerThread&, TEmlFileItem&, int32_t state, int64_t done, int64_t total) {
        if (state == 3) moving.emplace_back(done, total);
    };
    ListAndUpload();
    ASSERT_EQ(m_uploadDone, std::optional<bool>(true));
    // 3 MB in steps of at most 256 KiB: at least a dozen reports after the attempt began.
    ASSERT_GE(moving.size(), 13U);
    for (std::size_t i = 1; i < moving.size(); ++i) {
        EXPECT_GT(moving[i].first, moving[i - 1].first);
        EXPECT_LE(moving[i].first, size);
        EXPECT_EQ(moving[i].second, size);
    }
    ExpectEachStoredOnce("long", {"long.eml"});
}

}  // namespace
}  // namespace postlift::test
