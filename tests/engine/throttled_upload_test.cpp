// The upload against Dovecot behind a proxy that answers APPENDs as throttling and full servers do: it backs off
// and goes on, or stops cleanly at a limit; nothing is lost, doubled or skip-listed for a throttle.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/imap_suite.h"
#include "engine/progress/progress_files.h"
#include "support/pushback_proxy.h"

namespace postlift::test {
namespace {

class ThrottledUpload : public ImapSuite<ThrottledUpload> {
public:
    static constexpr bool kLiteralPlus = true;

    void SetUp() override {
        ImapSuite<ThrottledUpload>::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_proxy = std::make_unique<PushbackProxy>(Server().Port(), Server().CaFile().parent_path());
        ASSERT_NE(m_proxy->Port(), 0) << "the proxy did not start";
        ThroughTheProxy();
    }

    void ThroughTheProxy() {
        m_engine->SetImap4Host({"127.0.0.1", kUser.name, kUser.password, m_proxy->Port(), false});
        // One attempt each: an attempt counted for a throttle would put its message on the skip list.
        m_engine->SetRetryCount(1);
    }

    // Twenty mail files for box, in an emptied folder with no progress files.
    std::vector<std::string> FreshMails(const std::string& box) {
        std::filesystem::remove_all(MailFolder());
        std::filesystem::create_directory(MailFolder());
        return WriteMails(box, 20);
    }

    std::vector<std::string> SkipList() {
        std::vector<std::string> names;
        EXPECT_TRUE(engine::ReadSkipList(MailFolder() / engine::kSkipListFileName, names));
        return names;
    }

    int FailedStates() {
        const std::lock_guard lock(m_eventMutex);
        return static_cast<int>(
            std::count_if(m_states.begin(), m_states.end(), [](const auto& state) { return state.second == -1; }));
    }

    std::unique_ptr<PushbackProxy> m_proxy;
};

TEST_F(ThrottledUpload, ASlowDownIsWaitedOutAndTheMessageSentAgain) {
    // The first command (a batch, where the server takes several at once), then the message sent alone again each
    // time. A session ended so is looked into for what it carried, which takes a while: fewer of them.
    const struct {
        const char* box;
        const char* answer;
        int count;
    } rows[] = {
        {"throttled", "NO [THROTTLED] Slow down", 4},
        {"unavailable", "NO [UNAVAILABLE] Try again later", 4},
        {"microsoft", "NO Request is throttled. Suggested Backoff Time: 20 milliseconds", 4},
        {"connections", "NO [ALERT] Too many simultaneous connections. (Failure)", 4},
        {"going-away", "* BYE [UNAVAILABLE] Server busy, come back later", 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        const auto names = FreshMails(row.box);
        m_proxy->Answer(row.answer, row.count);
        ListAndUpload();
        const auto texts = StatusTexts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.starts_with("IMAP4 - the server asks to slow down: waiting ");
        }));
        EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
        ExpectEachStoredOnce(row.box, names);
        EXPECT_TRUE(SkipList().empty());
        EXPECT_EQ(FailedStates(), 0);
        EXPECT_EQ(m_engine->LastServerLimit(), "");
    }
}

// Over several connections, a slow-down leaves one fewer for the rest of the pass.
TEST_F(ThrottledUpload, ASlowDownOverSeveralConnectionsGoesOnWithFewer) {
    const auto names = FreshMails("fewer");
    m_engine->SetConnections(3);
    m_proxy->Answer("NO [THROTTLED] Slow down", 2);
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_TRUE(HasStatus("IMAP4 - going on with 2 connections"));
    ExpectEachStoredOnce("fewer", names);
    EXPECT_TRUE(SkipList().empty());
}

TEST_F(ThrottledUpload, ALimitEndsThePassCleanlyAndTheNextRunGoesOn) {
    const struct {
        const char* box;
        const char* answer;
    } rows[] = {
        {"over-quota", "NO [OVERQUOTA] Quota exceeded"},
        {"throttled-for-ever", "NO [THROTTLED] Slow down"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        const auto names = FreshMails(row.box);
        // The first command goes through; from the next on, none does.
        m_proxy->Answer(row.answer, -1, 1);
        ListAndUpload();
        EXPECT_EQ(m_uploadDone, std::optional<bool>(false));
        EXPECT_NE(m_engine->LastServerLimit().find(row.answer + 3), std::string::npos) << m_engine->LastServerLimit();
        EXPECT_TRUE(SkipList().empty()) << "a limit is no failure of a message";
        EXPECT_EQ(FailedStates(), 0);
        EXPECT_TRUE(HasStatus("IMAP4 - サーバーの受け入れ上限に達したため中断しました"));

        m_proxy->RelayEverything();
        RenewEngine();
        ThroughTheProxy();
        m_engine->SetLabelRcv(row.box);
        ListAndUpload();
        EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
        ExpectEachStoredOnce(row.box, names);
        EXPECT_TRUE(SkipList().empty());
    }
}

}  // namespace
}  // namespace postlift::test
