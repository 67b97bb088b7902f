#include "app/cli_failure_advice.h"

#include <filesystem>
#include <iostream>

#include "app/cli_engine_session.h"
#include "app/cli_exit_codes.h"
#include "common/text_utils.h"
#include "engine/postlift_class.h"
#include "engine/progress/progress_files.h"

namespace postlift::app {
namespace {

using engine::ConnectionFailureKind;

// The first of the item's target mailboxes that the server lacks.
std::string MissingMailboxOf(const TPostliftClass& engine, const TEmlFileItem& item) {
    for (const auto& message : item.Messages()) {
        if (!engine.Mailboxes().Contains(message.LabelName)) return message.LabelName;
    }
    return item.LabelName();
}

}  // namespace

Advice ConnectionAdvice(const engine::ConnectionFailure& failure) {
    const std::string& reason = failure.reason;
    switch (failure.kind) {
        case ConnectionFailureKind::Unreachable:
            return {"cannot reach the IMAP server: " + reason,
                    "check the server's name and port ([Imap4] Host and Port, see `postlift-cli config show`) and "
                    "the network; `postlift-cli config set Imap4 Host NAME` and `postlift-cli config set Imap4 Port "
                    "993` change them"};
        case ConnectionFailureKind::NotTls:
            return {"no TLS session with the IMAP server: " + reason,
                    "the port must speak TLS from its first byte (implicit TLS, usually 993), or offer STARTTLS "
                    "(usually 143) with [Imap4] StartTls 1: `postlift-cli config set Imap4 Port 993`, or `postlift-cli "
                    "config set Imap4 StartTls 1` for a server without implicit TLS"};
        case ConnectionFailureKind::Certificate:
            return {"the IMAP server's certificate is not trusted: " + reason,
                    "the system's trust store decides (/etc/ssl/certs; add a CA with update-ca-certificates), or "
                    "the file that SSL_CERT_FILE names (SSL_CERT_FILE=/path/to/ca.pem postlift-cli ...); the "
                    "certificate must also name the host in [Imap4] Host"};
        case ConnectionFailureKind::Greeting:
            return {"the IMAP server ended the session at its greeting: " + reason,
                    "the server is not taking connections now: try again later, or check [Imap4] Host"};
        case ConnectionFailureKind::Login:
            return {"the IMAP server refused the login: " + reason,
                    "check the account: `postlift-cli config set Imap4 User NAME` and `postlift-cli config set "
                    "Imap4 Passwd -`; with a Google authorization, `postlift-cli auth status` tells whether it "
                    "still works; a Microsoft account signs in again with `postlift-cli auth device`"};
        case ConnectionFailureKind::Lost:
            return {"the connection to the IMAP server broke: " + reason,
                    "run the command again: an upload goes on where it stopped"};
        case ConnectionFailureKind::None:
            break;
    }
    return {"the run did not complete", {}};
}

Advice FailedRunAdvice(const TPostliftClass& engine, bool listingFailed, const std::string& lastStatus) {
    if (const auto progress = engine.LastProgressFileProblem(); !progress.file.empty()) {
        return {"\"" + progress.file.string() + "\" is not a progress file this program can use: " + progress.problem +
                    "; nothing was sent",
                engine::ProgressFileWayOut(progress.file)};
    }
    if (const auto failure = engine.LastConnectionFailure(); failure.kind != ConnectionFailureKind::None) {
        return ConnectionAdvice(failure);
    }
    std::error_code error;
    // Place 2 falls back to the FTP server when the folder is missing.
    if (listingFailed && engine.DataPlaceType() == 0 && !std::filesystem::is_directory(engine.DataFolder(), error)) {
        return {"the mail folder \"" + engine.DataFolder() + "\" is not there",
                "name the folder that holds the mail files: `postlift-cli config set EmlFile Folder PATH`"};
    }
    return {"the run did not complete" + (lastStatus.empty() ? "" : " (last status: " + lastStatus + ")"), {}};
}

Advice MissingMailboxAdvice(const TPostliftClass& engine, const TEmlFileItem& item) {
    const std::string mailbox = MissingMailboxOf(engine, item);
    // A filter's mailbox the server lacks gives way to the default, so a missing one is a default mailbox.
    const bool forSent = SameTextAscii(mailbox, engine.LabelSnd());
    const bool forReceived = !forSent || SameTextAscii(mailbox, engine.LabelRcv());
    const std::string chosenBy = forSent && forReceived ? "the default mailbox for sent and received mail, [EmlSend] "
                                                          "SndLabel and RcvLabel"
                                 : forSent              ? "the default mailbox for sent mail, [EmlSend] SndLabel"
                                                        : "the default mailbox for received mail, [EmlSend] RcvLabel";
    const std::string key = forSent && !forReceived ? "SndLabel" : "RcvLabel";
    return {"the server has no mailbox \"" + mailbox + "\" (" + chosenBy + ") for \"" + item.SrcFileName() +
                "\"; the upload stopped there",
            "create it with `postlift-cli labels --create \"" + mailbox +
                "\"`, or choose another with `postlift-cli config set EmlSend " + key + " NAME`"};
}

void PrintAdvice(const Advice& advice) {
    std::cerr << "postlift-cli: " << advice.cause << '\n';
    if (!advice.hint.empty()) std::cerr << "hint: " << advice.hint << '\n';
}

// The exit code is the same whatever the cause; only the printed text tells the causes apart.
int ReportFailedRun(const EngineSession& session, const ProgressConsole& console) {
    PrintAdvice(FailedRunAdvice(session.Engine(), session.ListingStageFailed(), console.LastStatus()));
    return kExitRunFailed;
}

}  // namespace postlift::app
