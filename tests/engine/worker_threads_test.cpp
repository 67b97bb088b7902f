// The engine as a window drives it: busy guards, events on the owner's thread, and shutdown while a worker still
// runs. The server here accepts connections and never answers, so that a worker stays busy for as long as a
// test needs it to.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/imap4_mini_thread.h"
#include "platform/unique_fd.h"
#include "support/loopback_port.h"

namespace postlift::test {
namespace {

constexpr int kWaitMs = 20000;

// A TCP listener on loopback that takes one connection and says nothing.
class SilentServer {
public:
    SilentServer() : m_listener(ListenOnLoopback(m_port)) { EXPECT_TRUE(m_listener.Valid()); }

    [[nodiscard]] int32_t Port() const { return m_port; }

    // Whether a client connected within the wait.
    bool Accept() {
        if (!Readable(m_listener.Get())) return false;
        m_client = platform::UniqueFd(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        return m_client.Valid();
    }

    // Whether the client closed its end within the wait.
    bool ClientClosed() {
        char buffer[4096];
        while (Readable(m_client.Get())) {
            const ssize_t count = ::read(m_client.Get(), buffer, sizeof(buffer));
            if (count <= 0) return true;
        }
        return false;
    }

private:
    static bool Readable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, kWaitMs) == 1;
    }

    std::uint16_t m_port = 0;  // before m_listener, which sets it
    platform::UniqueFd m_listener;
    platform::UniqueFd m_client;
};

class WorkerThreads : public EngineFixture {
public:
    void SetUp() override { m_engine->SetImap4Host({"127.0.0.1", "user", "pass", m_server.Port(), false}); }

    bool HasStatus(const std::string& text) {
        const auto texts = StatusTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    // The listing stage alone over a folder of one mail file.
    void ListOneFileAlone() {
        const auto folder = m_folder / "mail";
        std::filesystem::create_directory(folder);
        m_folder.Write("mail/a.eml", "Subject: a\r\n\r\nbody\r\n");
        m_engine->SetDataFolder(folder.string());
    }

    SilentServer m_server;
};

TEST_F(WorkerThreads, ARunningListingRefusesAnotherRunAndAReloadOfTheSettings) {
    m_engine->SetLabelRcv("before");
    m_engine->EmlFileList().push_back(std::make_unique<TEmlFileItem>("old.eml"));
    std::vector<std::size_t> itemsWhenTold;
    m_engine->OnFileListClear = [&](TPostliftClass& engine) { itemsWhenTold.push_back(engine.EmlFileList().size()); };

    ASSERT_TRUE(m_engine->Execute_FileList());
    EXPECT_EQ(itemsWhenTold, std::vector<std::size_t>{1}) << "the view hears of it while the items still exist";
    EXPECT_TRUE(m_engine->EmlFileList().empty());
    ASSERT_TRUE(m_server.Accept());
    ASSERT_TRUE(m_engine->EnabledListThread());

    m_engine->EmlFileList().push_back(std::make_unique<TEmlFileItem>("listed.eml"));
    EXPECT_FALSE(m_engine->Execute_FileList());
    EXPECT_FALSE(m_engine->Execute_FileUpload()) << "the mailbox list is still being fetched";
    m_folder.Write("postlift.ini", "[EmlSend]\r\nRcvLabel=after\r\n");
    EXPECT_FALSE(m_engine->LoadConfig());
    EXPECT_EQ(m_engine->LabelRcv(), "before");
    EXPECT_EQ(m_engine->EmlFileList().size(), 1U) << "a refused listing frees nothing";
    EXPECT_EQ(itemsWhenTold.size(), 1U);
    EXPECT_FALSE(m_engine->EnabledUploadThread());
    for (const char* text : {"処理中のため一覧を取得できません", "処理中のためアップロードを開始できません",
                             "処理中のため設定を読み込めません"}) {
        EXPECT_TRUE(HasStatus(text)) << text;
    }

    EXPECT_TRUE(m_engine->Cancel(ThreadSelection::Both));
    RunUntilIdle();
    EXPECT_EQ(EndOfCancelCount(), 1);
    EXPECT_TRUE(m_engine->LoadConfig());
    EXPECT_EQ(m_engine->LabelRcv(), "after");
}

// The listing hands its list over and waits until the owner has taken it; its texts come before, posted.
TEST_F(WorkerThreads, EveryEventRunsOnTheOwnersThreadWhileTheWorkerWaits) {
    ListOneFileAlone();
    const auto owner = std::this_thread::get_id();
    std::vector<std::thread::id> seenOn;
    m_engine->OnInfoEvent = [&](TPostliftClass&, const std::string&, int32_t) {
        seenOn.push_back(std::this_thread::get_id());
    };
    int handedOver = 0;
    m_engine->OnFileList = [&](TWorkerThread&, TEmlFileList&) {
        ++handedOver;
        seenOn.push_back(std::this_thread::get_id());
    };
    std::vector<std::thread::id> endedOn;
    m_engine->OnEndOfCancelThrad = [&](TWorkerThread&) { endedOn.push_back(std::this_thread::get_id()); };
    m_engine->Start_ListFile();
    m_dispatcher.WaitForWaitingWorker();
    EXPECT_TRUE(seenOn.empty()) << "nothing runs until this thread takes it";
    m_dispatcher.Drain();
    EXPECT_EQ(handedOver, 1);
    m_engine->Cancel(ThreadSelection::Both);
    RunUntilIdle();
    ASSERT_GT(seenOn.size(), 1u);
    for (const auto id : seenOn) EXPECT_EQ(id, owner);
    EXPECT_EQ(endedOn, std::vector<std::thread::id>{owner});
}

// The owner goes while a worker waits for it: the engine lets the worker's hand-over run, without the owner's
// handlers, joins it (a deadlock would hang here), and no queued work touches the engine afterwards.
TEST_F(WorkerThreads, DestroyedWhileAWorkerWaitsForTheOwnersThread) {
    ListOneFileAlone();
    int handled = 0;
    m_engine->OnInfoEvent = [&](TPostliftClass&, const std::string&, int32_t) { ++handled; };
    m_engine->OnFileList = [&](TWorkerThread&, TEmlFileList&) { ++handled; };
    m_engine->OnEndOfCancelThrad = [&](TWorkerThread&) { ++handled; };
    m_engine->Start_ListFile();
    m_dispatcher.WaitForWaitingWorker();
    m_engine.reset();
    m_dispatcher.Drain();
    EXPECT_EQ(handled, 0);
}

// The dialogs' connection test: a dialog closing while the server says nothing lets the thread go at once; the
// thread ends by itself and none of its texts reach the dialog that is gone.
TEST_F(WorkerThreads, AConnectionTestLetGoEndsOnItsOwnAndReportsNothingMore) {
    int handled = 0;
    auto thread = std::make_unique<TImap4MiniThread>(THostData{"127.0.0.1", "user", "pass", m_server.Port(), false},
                                                     IniPath(), m_dispatcher);
    thread->OnInfoEvent = [&](TImap4MiniThread&, const std::string&, int32_t) { ++handled; };
    thread->OnTerminate = [&](TImap4MiniThread&) { ++handled; };
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(m_server.Accept());
    thread.reset();
    EXPECT_TRUE(m_server.ClientClosed());
    m_dispatcher.Drain();
    EXPECT_EQ(handled, 0);
}

}  // namespace
}  // namespace postlift::test
