// Uploads with APPENDs sent ahead of their answers, against servers that announce what real ones do: MULTIAPPEND
// with LITERAL+ (Dovecot), LITERAL+ alone, synchronizing literals with MULTIAPPEND, and LITERAL- alone (large
// hosted mailboxes). Whatever the server, every message arrives once and byte for byte, the events come per item
// in upload order, and the progress files say exactly what the server holds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/imap_suite.h"
#include "engine/progress/progress_files.h"
#include "support/pushback_proxy.h"

namespace postlift::test {
namespace {

template <typename Derived, bool kPlus, bool kMinus, bool kMulti>
class Variant : public ImapSuite<Derived> {
public:
    static constexpr bool kLiteralPlus = kPlus;
    static DovecotOptions Options() {
        DovecotOptions options = ImapSuite<Derived>::Options();
        options.literalMinus = kMinus;
        options.multiAppend = kMulti;
        return options;
    }
};

class PlusAndMultiAppend : public Variant<PlusAndMultiAppend, true, false, true> {};
class PlusAlone : public Variant<PlusAlone, true, false, false> {};
class SynchronizingWithMultiAppend : public Variant<SynchronizingWithMultiAppend, false, false, true> {};
class MinusAlone : public Variant<MinusAlone, false, true, false> {};
// A server that announces its size limit, as hosted ones do.
class Limited : public Variant<Limited, true, false, true> {
public:
    static DovecotOptions Options() {
        DovecotOptions options = Variant::Options();
        options.announceLimit = true;
        return options;
    }
};
// Dovecot as it comes, recording each session so that a test can count the connections that uploaded.
class Recorded : public Variant<Recorded, true, false, true> {
public:
    static DovecotOptions Options() {
        DovecotOptions options = Variant::Options();
        options.rawlog = true;
        return options;
    }
};

template <typename Server>
class PipelinedUpload : public Server {
public:
    static std::string Name(int number) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.eml", number);
        return name;
    }

    // Received messages of distinct sizes and dates, so that each is told apart on the server.
    std::map<std::string, std::string> WriteFiles(int count, const std::string& subject = "mail") {
        std::map<std::string, std::string> files;
        for (int i = 1; i <= count; ++i) {
            files[Name(i)] = Message(
                "Return-Path: <a@example.jp>\r\nDate: Tue, 01 Jun 2010 08:" + std::string(i % 60 < 10 ? "0" : "") +
                    std::to_string(i % 60) + ":09 +0900\r\nSubject: " + subject + " " + std::to_string(i) + "\r\n",
                std::string(100 * i, 'x') + "\r\n");
            this->WriteMail(Name(i), files[Name(i)]);
        }
        return files;
    }

    void UseMailbox(const std::string& box) {
        this->CreateMailboxes({box});
        this->m_engine->SetLabelRcv(box);
        this->m_engine->SetLabelSnd(box);
    }

    // The files whose item reached state 4, in the order of those events.
    std::vector<std::string> UploadedInEventOrder() {
        const std::lock_guard lock(this->m_eventMutex);
        std::vector<std::string> names;
        for (const auto& [name, state] : this->m_states) {
            if (state == 4) names.push_back(name);
        }
        return names;
    }

    engine::UploadMarkRecord MarkRecord() {
        engine::UploadMarkRecord record;
        EXPECT_TRUE(engine::ReadUploadMarkFile(this->MailFolder() / engine::kUploadMarkFileName, record));
        return record;
    }

    std::vector<std::string> SkipList() {
        std::vector<std::string> names;
        EXPECT_TRUE(engine::ReadSkipList(this->MailFolder() / engine::kSkipListFileName, names));
        return names;
    }

    std::size_t StoredIn(const std::string& box) {
        const auto inspection = this->Inspect();
        const auto* mailbox = inspection.Find(box);
        return mailbox != nullptr ? mailbox->messages.size() : 0;
    }

    // Every file of a fresh folder, with the progress files of a run before removed.
    void ClearFolder() {
        std::filesystem::remove_all(this->MailFolder());
        std::filesystem::create_directory(this->MailFolder());
        const std::lock_guard lock(this->m_eventMutex);
        this->m_states.clear();
    }
};

using Servers = ::testing::Types<PlusAndMultiAppend, PlusAlone, SynchronizingWithMultiAppend, MinusAlone>;
TYPED_TEST_SUITE(PipelinedUpload, Servers);

// Messages for two mailboxes in runs, so that batches end at a change of mailbox as well as when full; with one
// APPEND at a time (Pipeline 1) the mark is written after every message, as it always was.
TYPED_TEST(PipelinedUpload, EveryMessageArrivesOnceByteForByteWithEventsInUploadOrder) {
    const struct {
        int pipeline;
        const char* box;
    } rows[] = {{64, "fast"}, {1, "one-by-one"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box);
        this->ClearFolder();
        const std::string box = row.box;
        this->CreateMailboxes({box, box + "-work"});
        this->m_engine->SetLabelRcv(box);
        this->m_engine->SetPipeline(row.pipeline);
        this->m_folder.Write("postlift.flt", "Target=Subject;MatchStr=work;Imap4Label=" + box + "-work\r\n");
        auto files = this->WriteFiles(40);
        for (int i = 18; i <= 27; ++i) {
            const auto name = TestFixture::Name(i);
            files[name] = Message(
                "Return-Path: <a@example.jp>\r\nDate: Wed, 02 Jun 2010 10:00:00 +0000\r\n"
                "Subject: work " +
                    std::to_string(i) + "\r\n",
                std::string(i, 'w') + "\r\n");
            this->WriteMail(name, files[name]);
        }
        const auto statusesBefore = this->StatusTexts().size();
        this->ListAndUpload();
        EXPECT_EQ(this->m_uploadDone, std::optional<bool>(true));

        std::vector<std::string> expectedOrder;
        for (const auto& [name, bytes] : files) expectedOrder.push_back(name);
        EXPECT_EQ(this->UploadedInEventOrder(), expectedOrder);
        for (const auto& name : expectedOrder) EXPECT_EQ(this->StatesOf(name), (std::vector<int32_t>{3, 4})) << name;

        const auto inspection = this->Inspect();
        const auto* received = inspection.Find(box);
        const auto* work = inspection.Find(box + "-work");
        ASSERT_TRUE(received && work);
        ASSERT_EQ(received->messages.size(), 30U);
        ASSERT_EQ(work->messages.size(), 10U);
        for (std::size_t i = 0; i < 30; ++i) {
            const int number = static_cast<int>(i < 17 ? i + 1 : i + 11);
            const auto& message = received->messages[i];
            EXPECT_EQ(message.bytes, files[TestFixture::Name(number)]) << number;
            EXPECT_EQ(message.internalDateUtc,
                      "2010-05-31T23:" + std::string(number < 10 ? "0" : "") + std::to_string(number) + ":09Z");
            EXPECT_TRUE(message.flags.empty());
        }
        EXPECT_EQ(work->messages[0].internalDateUtc, "2010-06-02T10:00:00Z");
        EXPECT_EQ(this->MarkRecord().mark, "040.eml");
        EXPECT_TRUE(this->MarkRecord().inFlight.empty());

        const auto statuses = this->StatusTexts();
        const auto writes = std::count(statuses.begin() + static_cast<std::ptrdiff_t>(statusesBefore), statuses.end(),
                                       "IMAP4 - 処理情報を保存完了");
        if (row.pipeline == 1) {
            EXPECT_EQ(writes, 40) << "one write of the mark per message";
        } else {
            EXPECT_LT(writes, 40);
        }
    }
}

// A message the server refuses (over its size limit) in the middle of a batch: the batch is stored by nobody, its
// other messages go again one at a time, and the refused one gets its retries and its skip-list entry.
TYPED_TEST(PipelinedUpload, ARefusedMessageIsRetriedAloneAndSkipListed) {
    this->UseMailbox("refused");
    this->m_engine->SetRetryCount(2);
    this->WriteFiles(20);
    const std::string tooLarge =
        Message("Return-Path: <a@example.jp>\r\nSubject: large\r\n", std::string(kMaxMailSize + 1000, 'x') + "\r\n");
    this->WriteMail("010.eml", tooLarge);
    this->ListAndUpload();

    EXPECT_EQ(this->StoredIn("refused"), 19U);
    EXPECT_EQ(this->SkipList(), std::vector<std::string>{"010.eml"});
    EXPECT_EQ(this->MarkRecord().mark, "020.eml");
    EXPECT_TRUE(this->MarkRecord().inFlight.empty());
    const auto refused = this->StatesOf("010.eml");
    EXPECT_EQ(std::count(refused.begin(), refused.end(), -1), 2) << "one failure per attempt";
    EXPECT_EQ(refused.back(), -1);
    for (int i = 1; i <= 20; ++i) {
        if (i == 10) continue;
        const auto states = this->StatesOf(TestFixture::Name(i));
        EXPECT_EQ(std::count(states.begin(), states.end(), 4), 1) << i;
        EXPECT_EQ(std::count(states.begin(), states.end(), -1), 0) << i;
    }
}

// A stop while a refused message waits for its retry: it is neither uploaded nor skip-listed, so the mark stays
// before it, the messages of its batch and after it that the server stored stay in flight, and the next run sends
// the refused one again and finds the others on the server instead of sending them twice.
TYPED_TEST(PipelinedUpload, AStopDuringARefusedMessagesRetryKeepsTheMarkBeforeIt) {
    for (const int pipeline : {64, 1}) {
        SCOPED_TRACE(pipeline);
        this->ClearFolder();
        const std::string box = "cut-refusal-" + std::to_string(pipeline);
        this->UseMailbox(box);
        this->m_engine->SetPipeline(pipeline);
        this->WriteFiles(40);
        this->WriteMail("010.eml", Message("Return-Path: <a@example.jp>\r\nSubject: large\r\n",
                                           std::string(kMaxMailSize + 1000, 'x') + "\r\n"));
        // A wait the stop must cut short: the test would hang on it otherwise.
        this->m_engine->SetRetryPause(std::chrono::hours(1));
        this->m_engine->OnInfoEvent = [this](TPostliftClass&, const std::string& text, int32_t) {
            if (text.find("リトライを待機しています") != std::string::npos)
                this->m_engine->Cancel(ThreadSelection::Upload);
        };
        this->ListAndUpload();
        EXPECT_EQ(this->MarkRecord().mark, "009.eml");
        EXPECT_TRUE(this->SkipList().empty());
        const std::size_t storedAtTheStop = this->StoredIn(box);
        EXPECT_GE(this->MarkRecord().inFlight.size(), storedAtTheStop - 9) << "every later message the server holds";

        this->RenewEngine();
        this->m_engine->SetPipeline(pipeline);
        this->m_engine->SetLabelRcv(box);
        this->ListAndUpload();
        EXPECT_EQ(this->Listed().front(), "010.eml");
        EXPECT_EQ(this->StoredIn(box), 39U) << "each message once";
        EXPECT_EQ(this->SkipList(), std::vector<std::string>{"010.eml"});
        EXPECT_EQ(this->MarkRecord().mark, "040.eml");
        EXPECT_TRUE(this->MarkRecord().inFlight.empty());
    }
}

// A message bound for a mailbox the server lacks stops the run at that message: every earlier one is uploaded and
// recorded, none after it is sent.
TYPED_TEST(PipelinedUpload, AMissingMailboxStopsAtItsMessageWithEveryEarlierOneRecorded) {
    this->UseMailbox("stopping");
    this->m_engine->SetLabelSnd("stopping-missing");
    this->WriteFiles(30);
    this->WriteMail("012.eml", Message("From: me@example.jp\r\nTo: a@example.jp\r\nSubject: sent\r\n"));
    this->ListAndUpload();

    EXPECT_EQ(this->StatesOf("012.eml"), (std::vector<int32_t>{-2}));
    EXPECT_EQ(this->StoredIn("stopping"), 11U);
    EXPECT_EQ(this->MarkRecord().mark, "011.eml");
    EXPECT_TRUE(this->MarkRecord().inFlight.empty());
    EXPECT_TRUE(this->StatesOf("013.eml").empty());
}

// A cancel while messages are in flight: their answers are awaited and recorded, nothing more is sent, and the
// next run sends exactly the rest.
TYPED_TEST(PipelinedUpload, CancelWithMessagesInFlightRecordsWhatTheServerStored) {
    this->UseMailbox("cancelled");
    constexpr int kCount = 200;
    this->WriteFiles(kCount);
    // The server takes the first two commands and then asks to slow down without end: the cancel, posted on the
    // first success, comes while the pass still works however slow this machine is.
    PushbackProxy proxy(this->Server().Port(), this->Server().CaFile().parent_path());
    ASSERT_NE(proxy.Port(), 0) << "the proxy did not start";
    proxy.Answer("NO [THROTTLED] Slow down", -1, 2);
    this->m_engine->SetImap4Host({"127.0.0.1", kUser.name, kUser.password, proxy.Port(), false});
    bool cancelled = false;
    const auto record = this->m_engine->OnFileUploadState;
    this->m_engine->OnFileUploadState = [&](TWorkerThread& sender, TEmlFileItem& item, int32_t state, int64_t done,
                                            int64_t total) {
        record(sender, item, state, done, total);
        if (state != 4 || cancelled) return;
        cancelled = true;
        this->m_engine->Cancel(ThreadSelection::Upload);
    };
    this->ListAndUpload();
    ASSERT_TRUE(cancelled);

    const std::size_t stored = this->StoredIn("cancelled");
    EXPECT_LT(stored, static_cast<std::size_t>(kCount));
    EXPECT_EQ(this->MarkRecord().mark, TestFixture::Name(static_cast<int>(stored))) << "the mark covers what is stored";
    EXPECT_TRUE(this->MarkRecord().inFlight.empty()) << "every answer was awaited";
    EXPECT_EQ(this->UploadedInEventOrder().size(), stored);

    this->m_engine->OnFileUploadState = record;
    proxy.RelayEverything();
    this->ListAndUpload();
    EXPECT_EQ(this->StoredIn("cancelled"), static_cast<std::size_t>(kCount));
    EXPECT_EQ(this->MarkRecord().mark, TestFixture::Name(kCount));
}

// With several connections the server may store the messages in another order, but each arrives once, byte for
// byte, and the events and the mark still follow the upload order.
using SeveralConnections = PipelinedUpload<Recorded>;

TEST_F(SeveralConnections, MessagesSpreadOverConnectionsAreRecordedInUploadOrder) {
    UseMailbox("lanes");
    m_engine->SetConnections(3);
    const auto files = WriteFiles(100);
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));

    const auto inspection = Inspect();
    const auto* stored = inspection.Find("lanes");
    ASSERT_TRUE(stored != nullptr);
    std::multiset<std::string> storedBytes;
    for (const auto& message : stored->messages) storedBytes.insert(message.bytes);
    std::multiset<std::string> sentBytes;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        sentBytes.insert(bytes);
        names.push_back(name);
    }
    EXPECT_TRUE(storedBytes == sentBytes) << stored->messages.size() << " messages stored";
    EXPECT_EQ(UploadedInEventOrder(), names);
    EXPECT_EQ(MarkRecord().mark, "100.eml");
    EXPECT_TRUE(MarkRecord().inFlight.empty());

    int uploadingSessions = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Server().RawlogDir())) {
        if (entry.path().extension() != ".in") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string session((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        uploadingSessions += session.find(" APPEND ") != std::string::npos;
    }
    // The other two join as soon as they are logged in, while the first one uploads: on a slow machine the last
    // may come after the work is done.
    EXPECT_GE(uploadingSessions, 2);
    EXPECT_LE(uploadingSessions, 3);
}

// A message that breaks the session whenever it is sent (as a server whose session crashes on it): the pass
// reconnects, looks for what was under way, sends every other message once, and puts that one on the skip list
// with the server's words instead of stopping at it on every run.
using BrokenSessions = PipelinedUpload<PlusAndMultiAppend>;

TEST_F(BrokenSessions, AMessageThatBreaksEverySessionIsSkippedAndThePassGoesOn) {
    PushbackProxy proxy(Server().Port(), Server().CaFile().parent_path());
    ASSERT_NE(proxy.Port(), 0) << "the proxy did not start";
    // Whenever 010.eml's message is on its way, the session ends.
    proxy.AnswerWhereHeld("Subject: mail 10\r\n", "* BYE Internal error");
    for (const int pipeline : {64, 1}) {
        SCOPED_TRACE(pipeline);
        ClearFolder();
        const std::string box = "breaking-" + std::to_string(pipeline);
        UseMailbox(box);
        m_engine->SetImap4Host({"127.0.0.1", kUser.name, kUser.password, proxy.Port(), false});
        m_engine->SetPipeline(pipeline);
        WriteFiles(20);
        ListAndUpload();
        EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
        EXPECT_EQ(StoredIn(box), 19U) << "each other message once";
        EXPECT_EQ(SkipList(), std::vector<std::string>{"010.eml"});
        EXPECT_EQ(MarkRecord().mark, "020.eml");
        EXPECT_TRUE(MarkRecord().inFlight.empty());
        EXPECT_TRUE(HasStatus("IMAP4 - \"010.eml\" broke the session 2 times (Internal error); it is not sent again"));
    }
}

// A message larger than the limit the server announces is never sent (some servers end the session on one): it
// goes on the skip list with the reason, and every other message arrives.
using AnnouncedLimit = PipelinedUpload<Limited>;

TEST_F(AnnouncedLimit, AMessageOverTheAnnouncedLimitIsSkippedWithoutBeingSent) {
    UseMailbox("limited");
    WriteFiles(20);
    WriteMail("010.eml", Message("Return-Path: <a@example.jp>\r\nSubject: large\r\n",
                                 std::string(kMaxMailSize + 1000, 'x') + "\r\n"));
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_EQ(StoredIn("limited"), 19U);
    EXPECT_EQ(SkipList(), std::vector<std::string>{"010.eml"});
    EXPECT_EQ(MarkRecord().mark, "020.eml");
    EXPECT_TRUE(MarkRecord().inFlight.empty());
    EXPECT_EQ(StatesOf("010.eml"), std::vector<int32_t>{-1}) << "no attempt";
    EXPECT_TRUE(HasStatus("IMAP4 - \"010.eml\" アップロード失敗 (APPENDLIMIT)"));
}

}  // namespace
}  // namespace postlift::test
