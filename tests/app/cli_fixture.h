#pragma once
// postlift-cli against a real Dovecot: the settings as a user makes them, the program run as a shell runs it,
// and an independent client to see what the server holds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_child.h"
#include "support/dovecot_suite.h"
#include "support/imap_probe.h"
#include "support/process_runner.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::test {

using namespace std::chrono_literals;

inline const DovecotUser kUser{"cli.tester@example.jp", "cli secret pass"};
inline constexpr std::uint64_t kMaxMailSize = 64 * 1024;

inline std::string Message(const std::string& headers, const std::string& body = "hello\r\n") {
    return headers + "\r\n" + body;
}

// Runs the built program with the settings file given, as a shell would; a run past the time-out fails the test.
inline ProcessResult RunCli(const std::filesystem::path& ini, const std::vector<std::string>& args,
                            std::chrono::milliseconds timeout = 60s) {
    std::vector<std::string> argv = {POSTLIFT_CLI_PATH, "--ini", ini.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessRunner runner(timeout);
    ProcessResult result;
    EXPECT_TRUE(runner.Run(argv, result)) << runner.LastError();
    return result;
}

// Standard input carries the secret, as a user would type it.
inline void SetCliSecret(const std::filesystem::path& ini, const std::string& section, const std::string& key,
                         const std::string& secret) {
    CliChild child;
    ASSERT_TRUE(
        child.Start({POSTLIFT_CLI_PATH, "--ini", ini.string(), "config", "set", section, key, "-"}, secret + "\n"));
    ProcessResult result;
    ASSERT_TRUE(child.Finish(result, 30s));
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// As a user sets up: the password through standard input, everything else as arguments.
inline void ConfigureCli(const std::filesystem::path& ini, std::uint16_t port, const DovecotUser& user,
                         const std::filesystem::path& mailFolder, const std::string& mailbox) {
    const std::vector<std::vector<std::string>> settings = {
        {"Imap4", "Host", "127.0.0.1"},   {"imap4", "port", std::to_string(port)},
        {"Imap4", "User", user.name},     {"EmlFile", "Folder", mailFolder.string()},
        {"EmlSend", "RcvLabel", mailbox}, {"EmlSend", "SndLabel", mailbox},
        {"EmlSend", "RetryCount", "1"},
    };
    for (const auto& setting : settings) {
        const auto result = RunCli(ini, {"config", "set", setting[0], setting[1], setting[2]});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    SetCliSecret(ini, "Imap4", "Passwd", user.password);
}

// Every mailbox with its messages, or only onlyMailbox's messages (a server with many is slow to read whole).
// Three tries: just after its imap processes were killed, Dovecot can leave a new session unanswered.
inline ImapInspection InspectServer(const DovecotServer& server, const DovecotUser& user,
                                    const std::string& onlyMailbox = {}) {
    ImapProbe inspector({server.Port(), server.CaFile(), user.name, user.password, {}});
    ImapInspection inspection;
    for (int attempt = 1; !inspector.Inspect(true, inspection, onlyMailbox); ++attempt) {
        if (attempt == 3) {
            ADD_FAILURE() << inspector.LastFailure().message;
            break;
        }
    }
    return inspection;
}

// One Dovecot for the suite; each test uploads into mailboxes of its own.
class Cli : public DovecotSuite<Cli> {
public:
    static DovecotOptions Options() {
        DovecotOptions options;
        options.users = {kUser};
        options.maxMailSize = kMaxMailSize;
        return options;
    }

    void SetUp() override {
        DovecotSuite<Cli>::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", Server().CaFile().string());
        std::filesystem::create_directory(MailFolder());
    }

    std::filesystem::path Ini() const { return m_folder / "postlift.ini"; }
    std::filesystem::path MailFolder() const { return m_folder / "mail"; }
    ProcessResult Run(const std::vector<std::string>& args) const { return RunCli(Ini(), args); }

    void Configure(const std::string& password, const std::string& mailbox) {
        ConfigureCli(Ini(), Server().Port(), {kUser.name, password}, MailFolder(), mailbox);
    }

    void SetSecret(const std::string& section, const std::string& key, const std::string& secret) {
        SetCliSecret(Ini(), section, key, secret);
    }

    void WriteMail(const std::string& name, const std::string& bytes) const { WriteBytes(MailFolder() / name, bytes); }

    ImapInspection Inspect(const std::string& onlyMailbox = {}) { return InspectServer(Server(), kUser, onlyMailbox); }

    std::size_t StoredIn(const std::string& mailbox) {
        const auto inspection = Inspect(mailbox);
        const auto* found = inspection.Find(mailbox);
        return found != nullptr ? found->messages.size() : 0;
    }

    TempFolder m_folder;
    std::unique_ptr<ScopedEnv> m_trust;
};

}  // namespace postlift::test
