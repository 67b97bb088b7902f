#include "engine/imap4_mini_thread.h"

#include "engine/imap_connection.h"

TImap4MiniThread::TImap4MiniThread(THostData imap4Host, std::filesystem::path iniFile,
                                   std::vector<std::string>& labelList)
    : m_imap4Host(std::move(imap4Host)), m_iniFile(std::move(iniFile)), m_labelList(labelList) {}

TImap4MiniThread::~TImap4MiniThread() { (void)WaitFor(); }

void TImap4MiniThread::Start() { m_thread = std::thread(&TImap4MiniThread::Execute, this); }

int32_t TImap4MiniThread::WaitFor() {
    if (m_thread.joinable()) m_thread.join();
    return m_result;
}

void TImap4MiniThread::Text(const std::string& s, int32_t hideSec) {
    if (OnInfoEvent) OnInfoEvent(*this, s, hideSec);
}

void TImap4MiniThread::Execute() {
    m_result = -1;
    m_labelList.clear();
    try {
        postlift::engine::ImapConnection connection(m_imap4Host, m_iniFile, {});
        Text("IMAP4ホストへ接続中...", 0);
        const auto result = connection.Connect();
        if (result == postlift::engine::ImapConnection::ConnectResult::Failed) {
            Text("エラー", 0);
            return;
        }
        if (result == postlift::engine::ImapConnection::ConnectResult::NotConnected) return;
        Text("IMAP4ホストへ接続完了", 0);
        Text("ラベル取得中...", 0);
        std::vector<std::string> names;
        const auto listed = connection.Client().List(names);
        if (listed == postlift::net::ImapStatus::Disconnected) {
            Text("エラー", 0);
            return;
        }
        if (listed == postlift::net::ImapStatus::Ok) {
            Text("ラベル取得完了", 3);
            m_labelList = std::move(names);
        } else {
            Text("ラベル取得失敗(CODE=" + connection.LastReplyCode() + ")", 0);
        }
        m_result = static_cast<int32_t>(m_labelList.size());
        connection.Logout();
    } catch (...) {
        // Nothing may leave the thread, not even a failing text receiver.
        try {
            Text("エラー", 0);
        } catch (...) {
        }
    }
}
