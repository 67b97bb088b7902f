#include "engine/upload/append_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "engine/core/eml_file_item.h"
#include "net/fake_imap_server.h"
#include "net/imap_client.h"
#include "net/socket_stream.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

using namespace std::chrono_literals;

const std::string kMessage = "Subject: lane\r\n\r\nbody\r\n";

// One lane: a scripted server without LITERAL+, so that every APPEND waits for its "+", and a client on it.
struct Lane {
    explicit Lane(std::vector<ScriptStep> script) : server(std::move(script)) {
        stream.SetReadTimeout(5s);
        EXPECT_TRUE(stream.Connect("127.0.0.1", server.Port())) << stream.LastError();
        EXPECT_EQ(client.ReadGreeting(), net::ImapStatus::Ok);
    }

    FakeImapServer server;
    net::SocketStream stream;
    net::ImapClient client{stream};
};

std::vector<ScriptStep> Appends(int count, const std::function<void()>& beforeEachAnswer) {
    std::vector<ScriptStep> script = {Send("* OK [CAPABILITY IMAP4rev1] ready")};
    for (int i = 1; i <= count; ++i) {
        const std::string tag = "A" + std::to_string(i);
        script.insert(script.end(),
                      {Expect(tag + " APPEND \"INBOX\" {" + std::to_string(kMessage.size()) + "}"), Send("+ go ahead"),
                       ExpectBytes(kMessage.size()), Expect(""), Call(beforeEachAnswer), Send(tag + " OK stored")});
    }
    return script;
}

// A server may hold one session's APPEND for a second behind another session's lock: the lanes that answer carry
// the messages meanwhile, instead of each waiting for it in turn. The outcomes still come in upload order.
TEST(AppendPipeline, ALaneWhoseServerHoldsItsAnswerDoesNotHoldTheOthers) {
    constexpr int kMessages = 6;
    TempFolder folder;
    const auto file = folder.Write("m.eml", kMessage);
    std::mutex mutex;
    std::condition_variable changed;
    int storedOnFirst = 0;
    Lane first(Appends(kMessages - 1, [&] {
        const std::lock_guard lock(mutex);
        ++storedOnFirst;
        changed.notify_all();
    }));
    // Answers its one message only once the other lane has taken every other; the bound only keeps a broken
    // pipeline from hanging the test.
    Lane second(Appends(1, [&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return storedOnFirst == kMessages - 1; });
    }));

    std::vector<std::unique_ptr<TEmlFileItem>> items;
    engine::AppendPipeline pipeline({&first.client, &second.client}, {});
    for (int i = 0; i < kMessages; ++i) {
        auto& item = *items.emplace_back(std::make_unique<TEmlFileItem>(std::to_string(i) + ".eml"));
        item.SetUploadFileName(file.string());
        item.SetLabelName("INBOX");
        item.SetSize(static_cast<int64_t>(kMessage.size()));
        ASSERT_EQ(pipeline.Add(item), net::ImapStatus::Ok);
    }
    ASSERT_EQ(pipeline.SendQueued(), net::ImapStatus::Ok);
    while (pipeline.CommandsInFlight()) ASSERT_EQ(pipeline.ReadAnswer(), net::ImapStatus::Ok);

    for (const auto& item : items) {
        const auto answered = pipeline.NextAnswered();
        ASSERT_TRUE(answered.has_value());
        EXPECT_EQ(answered->item, item.get());
        EXPECT_EQ(answered->outcome, engine::AppendPipeline::Outcome::Uploaded);
    }
    first.stream.Close();
    second.stream.Close();
    EXPECT_EQ(first.server.Finish(), std::vector<std::string>{});
    EXPECT_EQ(second.server.Finish(), std::vector<std::string>{});
    EXPECT_EQ(first.server.Blocks().size(), static_cast<std::size_t>(kMessages - 1));
}

}  // namespace
}  // namespace postlift::test
