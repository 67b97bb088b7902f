// postlift-cli against each IMAP server people move mail to (Dovecot, Cyrus IMAP, Courier-IMAP), as a user runs it
// on a phone's export: killed in mid-upload and run again, then verified. Every message is stored once, as IMAP
// carries it, with its own date and no flags; verify finds every file; one more run sends nothing.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include "app/cli_child.h"
#include "app/cli_fixture.h"
#include "support/phone_export.h"
#include "support/server_availability.h"
#include "support/trusted_server.h"

namespace postlift::test {
namespace {

const DovecotUser kMatrixUser{"matrix", "matrix pass"};
constexpr int kSmallMessages = 500;

class CliServerMatrix : public ::testing::TestWithParam<ImapServerKind> {
public:
    void SetUp() override {
        POSTLIFT_START_SERVER(m_server, GetParam(), kMatrixUser, {"matrix"});
        std::filesystem::create_directory(MailFolder());
        // As a user writes it: the program finds it below the server's personal namespace.
        ConfigureCli(Ini(), m_server.Server().Port(), kMatrixUser, MailFolder(), "matrix");
    }

    std::filesystem::path Ini() const { return m_folder / "postlift.ini"; }
    std::filesystem::path MailFolder() const { return m_folder / "mail"; }

    std::vector<InspectedMessage> Stored() {
        for (const auto& mailbox : InspectServer(m_server.Server(), kMatrixUser).mailboxes) {
            if (mailbox.name.ends_with("matrix")) return mailbox.messages;
        }
        ADD_FAILURE() << "no mailbox matrix";
        return {};
    }

    TrustedServer m_server;
    TempFolder m_folder;
};

TEST_P(CliServerMatrix, KilledInMidUploadRerunAndVerifiedEveryMessageIsStoredOnce) {
    const PhoneExport corpus = MakePhoneExport(kSmallMessages);
    for (const auto& [name, bytes] : corpus.files) WriteBytes(MailFolder() / name, bytes);

    // Killed while the small messages go out, with some of them sent and not yet recorded.
    CliChild killed;
    ASSERT_TRUE(killed.Start({POSTLIFT_CLI_PATH, "--ini", Ini().string(), "upload"}, ""));
    ASSERT_TRUE(killed.WaitForError("m0150.eml", 60s)) << killed.Error();
    killed.Signal(SIGKILL);
    ProcessResult ignored;
    (void)killed.Finish(ignored, 30s);

    const auto resumed = RunCli(Ini(), {"upload"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    const auto verified = RunCli(Ini(), {"--quiet", "verify"});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out, "on the server: " + std::to_string(corpus.files.size()) + " of " +
                                std::to_string(corpus.files.size()) + " files\n");

    std::map<std::string, int> copies;
    for (const auto& message : Stored()) {
        const auto expected = corpus.stored.find(message.bytes);
        if (expected == corpus.stored.end()) {
            ADD_FAILURE() << "a message that is no file's:\n" << message.bytes.substr(0, 300);
            continue;
        }
        ++copies[message.bytes];
        EXPECT_EQ(message.internalDateUtc, expected->second) << message.bytes.substr(0, 200);
        EXPECT_TRUE(message.flags.empty()) << message.bytes.substr(0, 200);
    }
    EXPECT_EQ(copies.size(), corpus.stored.size()) << "messages missing";
    for (const auto& [bytes, count] : copies) EXPECT_EQ(count, 1) << "stored twice:\n" << bytes.substr(0, 200);

    const auto again = RunCli(Ini(), {"upload"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Stored().size(), corpus.stored.size()) << "a rerun sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Servers, CliServerMatrix,
                         ::testing::Values(ImapServerKind::Dovecot, ImapServerKind::Cyrus, ImapServerKind::Courier),
                         [](const auto& info) { return std::string(KindName(info.param)); });

}  // namespace
}  // namespace postlift::test
