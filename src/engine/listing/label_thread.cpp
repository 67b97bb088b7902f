#include "engine/listing/label_thread.h"

#include "engine/core/imap_connection.h"
#include "engine/core/run_context.h"

using postlift::engine::StatusHide;

namespace {

constexpr char kPrefix[] = "ラベルを取得 - ";

}  // namespace

void TGetLabelThread::Execute() {
    ThreadDone = false;
    // Whatever the stage found, a failure too: a mailbox list of an earlier run is never taken for this server's.
    postlift::engine::ServerMailboxes found;
    ReadMailboxes(found);
    ThreadDone = !Terminated() && !found.names.empty();
    m_run.HandOverMailboxes(std::move(found));
}

void TGetLabelThread::ReadMailboxes(postlift::engine::ServerMailboxes& found) {
    auto& run = m_run;
    const auto status = [&](const std::string& text) { run.WriteStatus(kPrefix + text, StatusHide::UntilNext()); };

    postlift::engine::ImapConnection connection(FSettings.Imap4Host, run.IniFileName(),
                                                [this] { return Terminated(); });
    status("IMAP4ホストへ接続中...");
    const auto result = connection.Connect();
    if (result == postlift::engine::ImapConnection::ConnectResult::Failed) {
        status("エラー(CODE=" + connection.LastReplyCode() + ")");
        run.WriteStatus(kPrefix + connection.LastError(), StatusHide::HistoryOnly());
        run.NoteConnectionFailure(connection.LastFailure());
        return;
    }
    if (result == postlift::engine::ImapConnection::ConnectResult::NotConnected) {
        run.NoteConnectionFailure(connection.LastFailure());
        return;
    }

    status("IMAP4ホストへ接続完了");
    found.appendLimit = connection.Client().AppendLimit().value_or(0);
    found.takesUtf8Headers = connection.Client().HasCapability("UTF8=ACCEPT");
    status("取得中...");
    if (!Terminated()) {
        std::vector<std::string> names;
        const auto listed = connection.Client().List(names);
        if (listed == postlift::net::ImapStatus::Disconnected) {
            status("エラー(CODE=" + connection.LastReplyCode() + ")");
            return;
        }
        postlift::engine::MailboxNaming naming{{}, connection.Client().Delimiter()};
        if (listed == postlift::net::ImapStatus::Ok &&
            connection.Client().PersonalNamespace(naming.prefix, naming.delimiter) ==
                postlift::net::ImapStatus::Disconnected) {
            status("エラー(CODE=" + connection.LastReplyCode() + ")");
            return;
        }
        if (naming.delimiter.empty()) naming.delimiter = connection.Client().Delimiter();
        if (listed == postlift::net::ImapStatus::Ok) {
            status("取得完了");
            found.names = std::move(names);
            found.naming = std::move(naming);
        } else {
            status("取得失敗(CODE=" + connection.LastReplyCode() + ")");
        }
    }
    connection.Logout();
}
