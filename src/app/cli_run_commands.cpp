#include "app/cli_run_commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app/cli_engine_session.h"
#include "app/cli_exit_codes.h"
#include "app/cli_failure_advice.h"
#include "app/cli_progress.h"
#include "app/cli_text.h"
#include "app/cli_upload_summary.h"
#include "auth/token_store.h"
#include "common/format.h"
#include "engine/contacts/contact_data_thread.h"
#include "engine/core/imap_connection.h"
#include "engine/core/mailbox_naming.h"
#include "engine/core/provider.h"
#include "engine/core/upload_state.h"

namespace postlift::app {
namespace {

// "\tA\tB\t" as "A, B". A group missing from the groups feed has an empty name and is left out.
std::string GroupNames(const std::string& groupsTab) {
    std::string names;
    for (std::size_t at = 1; at < groupsTab.size();) {
        const std::size_t end = std::min(groupsTab.find('\t', at), groupsTab.size());
        if (end > at) names += (names.empty() ? "" : ", ") + groupsTab.substr(at, end - at);
        at = end + 1;
    }
    return names;
}

}  // namespace

int RunLabels(const std::filesystem::path& iniFile, Chatter chatter) {
    ProgressConsole console(chatter, false);
    EngineSession session(iniFile, console);
    if (!session.LoadConfig()) return kExitRunFailed;
    // The mailbox-list stage alone: neither the contacts nor the listing (with an FTP source, every download).
    if (!session.Engine().Execute_MailboxList()) return kExitRunFailed;
    session.RunUntilIdle();
    if (session.Interrupted()) return kExitInterrupted;
    if (session.LabelStageFailed()) return ReportFailedRun(session, console);
    for (const auto& label : session.Engine().Mailboxes().names) std::cout << OneLine(label) << '\n';
    return kExitSuccess;
}

int RunCreateLabel(const std::filesystem::path& iniFile, const std::string& name, Chatter chatter) {
    ProgressConsole console(chatter, false);
    EngineSession session(iniFile, console);
    if (!session.LoadConfig()) return kExitRunFailed;
    engine::ImapConnection connection(session.Engine().Imap4Host(), iniFile,
                                      [&session] { return session.Interrupted(); });
    if (connection.Connect() != engine::ImapConnection::ConnectResult::Connected) {
        if (session.Interrupted()) return kExitInterrupted;
        PrintAdvice(ConnectionAdvice(connection.LastFailure()));
        return kExitRunFailed;
    }
    auto& client = connection.Client();
    // LIST tells the server's delimiter, NAMESPACE where personal mailboxes go: "/" in the name stands for the
    // one, and the name goes below the other ("INBOX." on some servers, which refuse a mailbox at the top).
    std::vector<std::string> existing;
    auto status = client.List(existing);
    engine::MailboxNaming naming{{}, client.Delimiter()};
    if (status == net::ImapStatus::Ok) status = client.PersonalNamespace(naming.prefix, naming.delimiter);
    if (naming.delimiter.empty()) naming.delimiter = client.Delimiter();
    const std::string serverName = naming.NameToCreate(name);
    if (status == net::ImapStatus::Ok) status = client.Create(serverName);
    const std::string reason = status == net::ImapStatus::No || status == net::ImapStatus::Bad ? client.LastReplyText()
                                                                                               : connection.LastError();
    connection.Logout();
    if (status == net::ImapStatus::Ok) {
        std::cout << "created " << OneLine(serverName) << '\n';
        return kExitSuccess;
    }
    if (session.Interrupted()) return kExitInterrupted;
    std::cerr << "postlift-cli: the mailbox \"" << OneLine(name) << "\" was not created: " << OneLine(reason) << '\n';
    return kExitRunFailed;
}

int RunList(const std::filesystem::path& iniFile, Chatter chatter, bool json) {
    ProgressConsole console(chatter, false);
    EngineSession session(iniFile, console);
    if (!session.LoadConfig()) return kExitRunFailed;
    auto& engine = session.Engine();
    // What an upload would send: the files it would not refuse.
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    engine.OnFileData = [&engine, json, &files, &bytes](TWorkerThread&, TEmlFileItem& item) {
        // The upload would stop at a file whose mailbox the server lacks, and skip-list one it cannot read: say so
        // where the user looks first. An unreadable file has no mailbox yet.
        const std::string& readError = item.ReadError().empty() ? item.FetchError() : item.ReadError();
        // Such a message is never sent: the upload puts it on the skip list.
        const auto& preset = engine::PresetOf(engine.Settings().Provider);
        const std::uint64_t limit = engine::SizeLimit(engine.Mailboxes().appendLimit, preset);
        const bool tooLarge = readError.empty() && limit > 0 && item.LargerOnTheWireThan(limit);
        const bool mailboxExists = !readError.empty() || engine.Mailboxes().Contains(item.LabelName());
        if (readError.empty() && !tooLarge) {
            ++files;
            bytes += item.Size();
        }
        if (json) {
            nlohmann::json line = {{"file", item.SrcFileName()}, {"mailbox", item.LabelName()},
                                   {"date", item.MsgDateStr()},  {"sent", item.IsSend()},
                                   {"subject", item.Subject()},  {"mailboxExists", mailboxExists}};
            if (!readError.empty()) line["unreadable"] = readError;
            if (tooLarge) line["tooLarge"] = limit;
            // Names are bytes: what is no UTF-8 becomes U+FFFD rather than ending the run.
            std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
            return;
        }
        std::cout << OneLine(item.SrcFileName()) << '\t' << OneLine(item.LabelName()) << '\t'
                  << OneLine(item.MsgDateStr()) << '\t' << (item.IsSend() ? "sent" : "received") << '\t'
                  << OneLine(item.Subject());
        if (!readError.empty()) std::cout << "\tcannot be read: " << OneLine(readError);
        if (tooLarge) {
            std::cout << "\ttoo large for the server (" << engine::SizeLimitText(engine.Mailboxes().appendLimit, preset)
                      << ")";
        }
        if (!mailboxExists) std::cout << "\tno such mailbox";
        std::cout << '\n' << std::flush;
    };
    session.Engine().Execute_FileList();
    session.RunUntilIdle();
    if (session.Interrupted()) return kExitInterrupted;
    if (session.StageFailed()) return ReportFailedRun(session, console);
    if (chatter == Chatter::Quiet) return kExitSuccess;
    std::cerr << "postlift-cli: " << files << (files == 1 ? " file, " : " files, ")
              << FormatSize(true, true, false, bytes) << " to send";
    // Gmail stops taking uploads for the day after about 500 MB.
    if (const auto days =
            engine::UploadDays(static_cast<std::uint64_t>(bytes), engine::PresetOf(engine.Settings().Provider));
        days > 0) {
        std::cerr << "; Gmail takes 500 MB a day: " << days << (days == 1 ? " day" : " days");
    }
    std::cerr << '\n';
    return kExitSuccess;
}

namespace {

// One pass; limitReached tells whether it ended at the server's limit.
int RunUploadPass(const std::filesystem::path& iniFile, Chatter chatter, bool recheck, bool& limitReached) {
    const auto started = std::chrono::steady_clock::now();
    ProgressConsole console(chatter, ::isatty(STDERR_FILENO) != 0);
    EngineSession session(iniFile, console);
    if (!session.LoadConfig()) return kExitRunFailed;
    auto& engine = session.Engine();
    engine.SetListEveryFile(recheck);
    // Main thread only: set by posted work and by the engine's end-of-thread handling.
    bool uploadStarted = false;
    bool passCompleted = false;
    const TEmlFileItem* missingMailbox = nullptr;

    engine.OnFileList = [&](TWorkerThread&, TEmlFileList& items) {
        std::vector<int64_t> sizes;
        for (const auto& item : items) sizes.push_back(item->Size());
        console.BeginPass(sizes);
        // The upload pass starts at once and takes each item as soon as the listing has it ready.
        session.PostUnlessStopped([&] {
            uploadStarted = true;
            engine.Execute_FileUpload();
        });
    };
    engine.OnFileUploadState = [&](TWorkerThread&, TEmlFileItem& item, int32_t state, int64_t doneSize, int64_t) {
        if (state == engine::StateIndex(engine::UploadState::MailboxMissing)) missingMailbox = &item;
        console.ItemState(item.ItemIndex(), state, doneSize);
    };
    engine.OnEndOfExecute = [&passCompleted](TWorkerThread&, bool threadDone) { passCompleted = threadDone; };
    engine.Execute_FileList();
    session.RunUntilIdle();
    console.EndPass();

    const engine::UploadTally tally = engine::TallyUpload(engine);
    if (uploadStarted) std::cout << FormatUploadSummary(tally, std::chrono::steady_clock::now() - started) << '\n';
    if (session.Interrupted()) return kExitInterrupted;
    if (missingMailbox != nullptr) {
        PrintAdvice(MissingMailboxAdvice(engine, *missingMailbox));
        return kExitRunFailed;
    }
    if (const std::string limit = engine.LastServerLimit(); !limit.empty()) {
        // No failure: the rest waits for the server.
        limitReached = true;
        std::cerr << "postlift-cli: the server takes no more mail for now (" << OneLine(limit)
                  << "); nothing failed: run `postlift-cli upload` again later to send the rest\n";
        return kExitIncomplete;
    }
    if (!passCompleted || session.StageFailed()) return ReportFailedRun(session, console);
    return tally.uploaded + tally.alreadyThere == tally.listed ? kExitSuccess : kExitIncomplete;
}

}  // namespace

int RunUpload(const std::filesystem::path& iniFile, Chatter chatter, bool recheck, int waitSeconds) {
    for (;;) {
        bool limitReached = false;
        const int exitCode = RunUploadPass(iniFile, chatter, recheck, limitReached);
        if (!limitReached || waitSeconds <= 0) return exitCode;
        // Nothing runs while it waits: Ctrl+C simply ends the program.
        std::cerr << "postlift-cli: going on in " << waitSeconds << " s\n";
        std::this_thread::sleep_for(std::chrono::seconds(waitSeconds));
    }
}

int RunContacts(const std::filesystem::path& iniFile, Chatter chatter) {
    ProgressConsole console(chatter, false);
    EngineSession session(iniFile, console);
    if (!session.LoadConfig()) return kExitRunFailed;
    auto& engine = session.Engine();
    std::string token;
    if (!LoadContactAccessToken(engine.IniFileName(), token)) {
        std::cerr << "postlift-cli: no access to the contacts: turn them on (config set ContactList Enabled 1) and "
                     "authorize (auth browser)\n";
        return kExitRunFailed;
    }
    // The stage's two requests, run here on the main thread: the rest of a listing run is not wanted.
    TGetContactDataThread stage(engine, engine.Settings());
    if (!stage.GetGroup(token) || !stage.GetContact(token)) return ReportFailedRun(session, console);
    for (const auto& contact : stage.TakeFound().contacts) {
        std::cout << OneLine(contact->Title()) << '\t' << OneLine(contact->Email()) << '\t'
                  << OneLine(GroupNames(contact->GroupsTab())) << '\n';
    }
    return kExitSuccess;
}

}  // namespace postlift::app
