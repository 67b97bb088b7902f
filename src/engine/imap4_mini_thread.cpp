#include "engine/imap4_mini_thread.h"

#include <atomic>
#include <mutex>

#include "engine/core/imap_connection.h"
#include "engine/core/thread_start.h"

// What the thread and its owner share: the thread keeps it alive after the owner has let it go.
struct TImap4MiniThread::Shared {
    Shared(THostData host, std::filesystem::path ini, postlift::engine::Dispatcher& queue, TImap4MiniThread& self)
        : imap4Host(std::move(host)), iniFile(std::move(ini)), dispatcher(queue), owner(&self) {}

    // Worker thread: hands the work to the owner on the user-interface thread, unless the owner let go. Once it
    // has, the dispatcher is not touched again: it may be gone.
    static void PostToOwner(const std::shared_ptr<Shared>& shared, std::function<void(TImap4MiniThread&)> work) {
        const std::lock_guard lock(shared->ownerMutex);
        if (shared->owner == nullptr) return;
        shared->dispatcher.Post([shared, work = std::move(work)] {
            // The owner may have let go after the post; it does so on this thread.
            if (shared->owner != nullptr) work(*shared->owner);
        });
    }
    // User-interface thread.
    void LetGo() {
        const std::lock_guard lock(ownerMutex);
        owner = nullptr;
    }

    const THostData imap4Host;
    const std::filesystem::path iniFile;
    postlift::engine::Dispatcher& dispatcher;
    std::atomic<bool> stop{false};
    // Written by the thread, read by the owner after the thread has ended.
    std::vector<std::string> labelList;
    int32_t result = -1;

    std::mutex ownerMutex;
    TImap4MiniThread* owner;
};

TImap4MiniThread::TImap4MiniThread(THostData imap4Host, std::filesystem::path iniFile,
                                   postlift::engine::Dispatcher& dispatcher)
    : m_shared(std::make_shared<Shared>(std::move(imap4Host), std::move(iniFile), dispatcher, *this)) {}

TImap4MiniThread::~TImap4MiniThread() {
    if (!m_thread.joinable()) return;
    m_shared->LetGo();
    Cancel();
    m_thread.detach();
}

bool TImap4MiniThread::Start() {
    return postlift::engine::TryStartThread(m_thread, &TImap4MiniThread::Execute, m_shared);
}

bool TImap4MiniThread::StartAndWait() {
    const TDoTerminate callersEnd = OnTerminate;
    bool ended = false;
    OnTerminate = [&ended, &callersEnd](TImap4MiniThread& sender) {
        if (callersEnd) callersEnd(sender);
        ended = true;
    };
    const bool started = Start();
    if (started) m_shared->dispatcher.RunUntil([&ended] { return ended; });
    OnTerminate = callersEnd;
    if (started) WaitFor();
    return started;
}

void TImap4MiniThread::Cancel() { m_shared->stop.store(true); }

int32_t TImap4MiniThread::WaitFor() {
    if (m_thread.joinable()) m_thread.join();
    return m_shared->result;
}

const std::vector<std::string>& TImap4MiniThread::LabelList() const { return m_shared->labelList; }

int32_t TImap4MiniThread::Result() const { return m_shared->result; }

void TImap4MiniThread::Execute(const std::shared_ptr<Shared>& shared) {
    const auto text = [&shared](const std::string& s, int32_t hideSec) {
        Shared::PostToOwner(shared, [s, hideSec](TImap4MiniThread& owner) {
            if (owner.OnInfoEvent) owner.OnInfoEvent(owner, s, hideSec);
        });
    };
    const auto stopRequested = [&shared] { return shared->stop.load(); };
    try {
        postlift::engine::ImapConnection connection(shared->imap4Host, shared->iniFile, stopRequested);
        text("IMAP4ホストへ接続中...", 0);
        const auto connected = connection.Connect();
        if (connected == postlift::engine::ImapConnection::ConnectResult::Failed) {
            text("エラー", 0);
        } else if (connected == postlift::engine::ImapConnection::ConnectResult::Connected && !stopRequested()) {
            text("IMAP4ホストへ接続完了", 0);
            text("ラベル取得中...", 0);
            std::vector<std::string> names;
            const auto listed = connection.Client().List(names);
            if (listed == postlift::net::ImapStatus::Disconnected) {
                text("エラー", 0);
            } else {
                if (listed == postlift::net::ImapStatus::Ok) {
                    text("ラベル取得完了", 3);
                    shared->labelList = std::move(names);
                } else {
                    text("ラベル取得失敗(CODE=" + connection.LastReplyCode() + ")", 0);
                }
                shared->result = static_cast<int32_t>(shared->labelList.size());
                connection.Logout();
            }
        }
    } catch (...) {
        // Nothing may leave the thread.
        text("エラー", 0);
    }
    Shared::PostToOwner(shared, [](TImap4MiniThread& owner) {
        if (owner.OnTerminate) owner.OnTerminate(owner);
    });
}
