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

namespace postlift::test {
namespace {

const DovecotUser kMatrixUser{"matrix", "matrix pass"};
constexpr int kSmallMessages = 500;

struct Corpus {
    std::map<std::string, std::string> files;   // name -> bytes
    std::map<std::string, std::string> stored;  // message the server must hold -> its internal date (UTC)
};

// A phone's export: Japanese mail in ISO-2022-JP and in raw Shift_JIS, LF line ends, a vMessage file of two
// messages, a 4 MB message, and many small ones, half of them without a Message-ID.
Corpus PhoneExport() {
    Corpus corpus;
    const std::string date = "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n";
    const std::string dateUtc = "2010-05-31T23:05:09Z";
    const auto add = [&](const std::string& name, const std::string& file, const std::string& stored,
                         const std::string& utc) {
        corpus.files[name] = file;
        corpus.stored[stored.empty() ? WithCrLf(file) : stored] = utc;
    };
    add("japanese.eml",
        "Return-Path: <a@example.jp>\r\nMessage-ID: <jp@matrix.example>\r\nFrom: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= "
        "<a@example.jp>\r\nSubject: =?ISO-2022-JP?B?GyRCJWEhPCVrGyhC?=\r\n" +
            date + "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\x1B$B%a!<%k\x1B(B\r\n",
        "", dateUtc);
    add("shift_jis.eml",
        "Return-Path: <a@example.jp>\r\nFrom: \"\x87\x40\x94\xD4\" <a..b@docomo.ne.jp>\r\nSubject: "
        "\x87\x40\x94\xD4\r\n" +
            date + "\r\nbody\r\n",
        "Return-Path: <a@example.jp>\r\nFrom: =?Shift_JIS?B?h0CU1A==?= <a..b@docomo.ne.jp>\r\n"
        "Subject: =?Shift_JIS?B?h0CU1A==?=\r\n" +
            date + "\r\nbody\r\n",
        dateUtc);
    add("lf.eml", "Return-Path: <a@example.jp>\nSubject: lf\nDate: Wed, 02 Jun 2010 10:00:00 +0000\n\nline\n", "",
        "2010-06-02T10:00:00Z");
    const std::string first = "Date: Thu, 03 Jun 2010 09:00:00 +0900\r\nSubject: vmg 1\r\n\r\none\r\n";
    const std::string second = "Date: Thu, 03 Jun 2010 10:00:00 +0900\r\nSubject: vmg 2\r\n\r\ntwo\r\n";
    const auto vmessage = [](const std::string& message) {
        return "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\n" + message +
               "END:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
    };
    corpus.files["phone.vmg"] = vmessage(first) + vmessage(second);
    corpus.stored[first] = "2010-06-03T00:00:00Z";
    corpus.stored[second] = "2010-06-03T01:00:00Z";
    add("large.eml",
        "Return-Path: <a@example.jp>\r\nMessage-ID: <large@matrix.example>\r\nSubject: large\r\n" + date + "\r\n" +
            std::string(4 * 1024 * 1024, 'x') + "\r\n",
        "", dateUtc);
    for (int i = 1; i <= kSmallMessages; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "m%04d.eml", i);
        const std::string id = i % 2 == 0 ? "Message-ID: <" + std::to_string(i) + "@matrix.example>\r\n" : "";
        add(name,
            "Return-Path: <a@example.jp>\r\n" + id + "Subject: small " + std::to_string(i) + "\r\n" + date + "\r\n" +
                std::string(500 + i, 'y') + "\r\n",
            "", dateUtc);
    }
    return corpus;
}

class CliServerMatrix : public ::testing::TestWithParam<ImapServerKind> {
public:
    void SetUp() override {
        DovecotOptions options;
        options.kind = GetParam();
        options.users = {kMatrixUser};
        ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", m_server.CaFile().string());
        ASSERT_TRUE(m_server.CreateMailboxes(kMatrixUser.name, {"matrix"})) << m_server.LastError();
        std::filesystem::create_directory(MailFolder());
        // As a user writes it: the program finds it below the server's personal namespace.
        ConfigureCli(Ini(), m_server.Port(), kMatrixUser, MailFolder(), "matrix");
    }

    std::filesystem::path Ini() const { return m_folder / "postlift.ini"; }
    std::filesystem::path MailFolder() const { return m_folder / "mail"; }

    std::vector<InspectedMessage> Stored() {
        for (const auto& mailbox : InspectServer(m_server, kMatrixUser).mailboxes) {
            if (mailbox.name.ends_with("matrix")) return mailbox.messages;
        }
        ADD_FAILURE() << "no mailbox matrix";
        return {};
    }

    DovecotServer m_server;
    TempFolder m_folder;
    std::unique_ptr<ScopedEnv> m_trust;
};

TEST_P(CliServerMatrix, KilledInMidUploadRerunAndVerifiedEveryMessageIsStoredOnce) {
    const Corpus corpus = PhoneExport();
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
