// The engine driven as a window drives it, against a real Dovecot: a second run asked for during an upload, the
// engine destroyed in the middle of each stage, and the bytes of a long message reported as they go.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/imap_suite.h"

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

    // Mail files 01.eml ... into the folder, each to go to box.
    std::vector<std::string> WriteMails(const std::string& box, int count) {
        CreateMailboxes({box});
        m_engine->SetLabelRcv(box);
        std::vector<std::string> names;
        for (int i = 1; i <= count; ++i) {
            names.push_back((i < 10 ? "0" : "") + std::to_string(i) + ".eml");
            WriteMail(names.back(), Received(box + " " + names.back()));
        }
        return names;
    }

    // Each file is in box exactly once, and nothing else is.
    void ExpectEachStoredOnce(const std::string& box, const std::vector<std::string>& names) {
        const auto inspection = Inspect();
        const auto* mailbox = inspection.Find(box);
        ASSERT_NE(mailbox, nullptr);
        EXPECT_EQ(mailbox->messages.size(), names.size());
        for (const auto& name : names) {
            const std::string bytes = ReadBytes(MailFolder() / name);
            EXPECT_EQ(std::count_if(mailbox->messages.begin(), mailbox->messages.end(),
                                    [&](const InspectedMessage& m) { return m.bytes == bytes; }),
                      1)
                << name;
        }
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
    m_dispatcher.WaitForWaitingWorker();
    m_engine.reset();
    m_dispatcher.Drain();

    RenewEngine();
    m_engine->SetLabelRcv("closed-mid-upload");
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    ExpectEachStoredOnce("closed-mid-upload", names);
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
