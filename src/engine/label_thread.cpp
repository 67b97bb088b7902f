#include "engine/label_thread.h"

#include "engine/imap_connection.h"
#include "engine/postlift_class.h"

using postlift::engine::StatusHide;

namespace {

constexpr char kPrefix[] = "ラベルを取得 - ";

}  // namespace

TGetLabelThread::TGetLabelThread(TPostliftClass& engine) : TWorkerThread(engine), Imap4Host(engine.Imap4Host()) {}

void TGetLabelThread::Execute() {
    ThreadDone = false;
    auto& engine = FPostliftClass;
    auto& labels = engine.LabelList();
    labels.clear();
    const auto status = [&](const std::string& text) { engine.WriteStatus(kPrefix + text, StatusHide::UntilNext()); };

    postlift::engine::ImapConnection connection(Imap4Host, engine.IniFileName(), [this] { return Terminated(); });
    status("IMAP4ホストへ接続中...");
    const auto result = connection.Connect();
    if (result == postlift::engine::ImapConnection::ConnectResult::Failed) {
        status("エラー(CODE=" + connection.LastReplyCode() + ")");
        engine.WriteStatus(kPrefix + connection.LastError(), StatusHide::HistoryOnly());
        engine.NoteConnectionFailure(connection.LastFailure());
        return;
    }
    if (result == postlift::engine::ImapConnection::ConnectResult::NotConnected) {
        engine.NoteConnectionFailure(connection.LastFailure());
        return;
    }

    status("IMAP4ホストへ接続完了");
    engine.SetServerAppendLimit(connection.Client().AppendLimit().value_or(0));
    engine.SetServerTakesUtf8Headers(connection.Client().HasCapability("UTF8=ACCEPT"));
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
            labels = std::move(names);
            engine.SetLabelNaming(std::move(naming));
        } else {
            status("取得失敗(CODE=" + connection.LastReplyCode() + ")");
        }
    }
    connection.Logout();
    ThreadDone = !Terminated() && !labels.empty();
}
