#include "app/cli_verify_command.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/cli_engine_session.h"
#include "app/cli_exit_codes.h"
#include "app/cli_failure_advice.h"
#include "app/cli_text.h"
#include "common/format.h"
#include "engine/core/imap_connection.h"
#include "engine/progress/progress_files.h"
#include "engine/upload/appended_message_check.h"

namespace postlift::app {
namespace {

using engine::AppendedCheck;

// One file's finding.
enum class Finding { Present, Missing, MissingBeforeMark, SkipListed, NoMailbox, Unreadable };

const char* Words(Finding finding) {
    switch (finding) {
        case Finding::Present:
            return "on the server";
        case Finding::Missing:
            return "missing";
        case Finding::SkipListed:
            return "missing: on the skip list (every attempt failed)";
        case Finding::MissingBeforeMark:
            // No upload lists it again by itself: added after a later file was uploaded, or lost on the server.
            return "missing, before the mark: `postlift-cli upload --recheck` sends it";
        case Finding::NoMailbox:
            return "missing: no such mailbox";
        case Finding::Unreadable:
            return "cannot be read";
    }
    return "";
}

// Looks messages up mailbox by mailbox, examining a mailbox and reading its messages' fields once for a run of
// files bound for it.
class ServerLookup {
public:
    ServerLookup(const TPostliftClass& engine, net::ImapClient& client) : m_engine(engine), m_client(client) {}

    // False when the connection broke; else the item's finding in found.
    [[nodiscard]] bool Check(const TEmlFileItem& item, Finding& found) {
        if (!item.ReadError().empty() || !item.FetchError().empty()) {
            found = Finding::Unreadable;
            return true;
        }
        std::vector<TEmlFileMessage> messages = item.Messages();
        if (messages.empty()) messages.push_back({item.UploadFileName(), item.LabelName(), {}, false, {}});
        found = Finding::Present;
        for (const auto& message : messages) {
            if (!m_engine.Mailboxes().Contains(message.LabelName)) {
                found = Finding::NoMailbox;
                return true;
            }
            const AppendedCheck check = Find(message.LabelName, message.UploadFileName);
            if (check == AppendedCheck::Disconnected) return false;
            if (check == AppendedCheck::Absent) found = Finding::Missing;
        }
        return true;
    }

private:
    // One message in its mailbox; Disconnected when the connection broke.
    [[nodiscard]] AppendedCheck Find(const std::string& mailbox, const std::string& file) {
        if (mailbox != m_examined) {
            if (const auto status = m_client.Examine(mailbox); status != net::ImapStatus::Ok) {
                m_examined.clear();
                return status == net::ImapStatus::Disconnected ? AppendedCheck::Disconnected : AppendedCheck::Absent;
            }
            m_examined = mailbox;
            if (m_fields.Read(m_client) == net::ImapStatus::Disconnected) return AppendedCheck::Disconnected;
        }
        return m_fields.Find(m_client, file);
    }

    const TPostliftClass& m_engine;
    net::ImapClient& m_client;
    std::string m_examined;
    engine::SelectedMailboxFields m_fields;  // of the examined mailbox
};

void PrintFinding(const TEmlFileItem& item, Finding found, bool json) {
    if (json) {
        const nlohmann::json line = {{"file", item.SrcFileName()},
                                     {"mailbox", item.LabelName()},
                                     {"present", found == Finding::Present},
                                     {"finding", Words(found)}};
        // The replace handler puts a substitute character for invalid UTF-8 in a file name, where
        // dump would otherwise throw. JSON escapes control characters itself, so OneLine is not
        // needed here.
        std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
    } else if (found != Finding::Present) {
        std::cout << OneLine(item.SrcFileName()) << '\t' << OneLine(item.LabelName()) << '\t' << Words(found) << '\n'
                  << std::flush;
    }
}

}  // namespace

int RunVerify(const std::filesystem::path& iniFile, Chatter chatter, bool json) {
    ProgressConsole console(chatter, false);
    EngineSession session(iniFile, console);
    if (!session.LoadConfig()) return kExitRunFailed;
    auto& engine = session.Engine();
    engine.SetListEveryFile(true);
    engine.Execute_FileList();
    session.RunUntilIdle();
    if (session.Interrupted()) return kExitInterrupted;
    if (session.StageFailed()) return ReportFailedRun(session, console);

    engine::ImapConnection connection(engine.Imap4Host(), iniFile, [&session] { return session.Interrupted(); });
    if (connection.Connect() != engine::ImapConnection::ConnectResult::Connected) {
        if (session.Interrupted()) return kExitInterrupted;
        PrintAdvice(ConnectionAdvice(connection.LastFailure()));
        return kExitRunFailed;
    }
    ServerLookup lookup(engine, connection.Client());
    // Where a missing file stands: past the mark the next upload sends it, on the skip list it failed before;
    // before the mark no plain upload lists it again.
    const std::filesystem::path progressFolder = engine.FtpUse() ? engine.TempDirectory() : engine.DataFolder();
    const std::string mark = engine::ReadUploadMark(progressFolder / engine::kUploadMarkFileName);
    std::vector<std::string> skipList;
    (void)engine::ReadSkipList(progressFolder / engine::kSkipListFileName, skipList);
    int64_t present = 0;
    const auto& items = engine.EmlFileList();
    for (const auto& item : items) {
        if (session.Interrupted()) return kExitInterrupted;
        Finding found = Finding::Missing;
        if (!lookup.Check(*item, found)) {
            if (session.Interrupted()) return kExitInterrupted;
            PrintAdvice(ConnectionAdvice(connection.LastFailure()));
            return kExitRunFailed;
        }
        if (found == Finding::Missing && engine::SkipListContains(skipList, item->SrcFileName())) {
            found = Finding::SkipListed;
        } else if (found == Finding::Missing && engine::IsCoveredByMark(item->SrcFileName(), mark)) {
            found = Finding::MissingBeforeMark;
        }
        PrintFinding(*item, found, json);
        if (found == Finding::Present) ++present;
    }
    connection.Logout();
    const auto listed = static_cast<int64_t>(items.size());
    if (!json) {
        std::cout << "on the server: " << FormatCount(present) << " of " << FormatCount(listed) << " files";
        if (present < listed) std::cout << "; not there: " << FormatCount(listed - present);
        std::cout << '\n';
    }
    return present == listed ? kExitSuccess : kExitIncomplete;
}

}  // namespace postlift::app
