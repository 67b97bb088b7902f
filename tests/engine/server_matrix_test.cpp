// The IMAP servers people move mail to, beside Dovecot: Cyrus IMAP and Courier-IMAP, each started as a throwaway
// on 127.0.0.1 with implicit TLS. Whatever the server, every message of a phone's export arrives once, byte for byte
// in IMAP's CR LF form, with its own date, and a rerun sends nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/dovecot_server.h"
#include "support/imap_probe.h"
#include "support/scoped_env.h"

namespace postlift::test {
namespace {

const DovecotUser kUser{"tester", "secret pass"};

class ServerMatrix : public ::testing::TestWithParam<ImapServerKind>, public EngineHarness {
public:
    void SetUp() override {
        DovecotOptions options;
        options.kind = GetParam();
        options.users = {kUser};
        ASSERT_TRUE(m_server.Start(options)) << m_server.LastError();
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", m_server.CaFile().string());
        std::filesystem::create_directory(MailFolder());
        ASSERT_TRUE(m_server.CreateMailboxes(kUser.name, {"matrix"})) << m_server.LastError();
        m_engine->SetImap4Host({"127.0.0.1", kUser.name, kUser.password, m_server.Port(), false});
        m_engine->SetDataFolder(MailFolder().string());
        m_engine->SetRetryCount(2);
        // As a user writes it: the engine finds it below the server's personal namespace.
        m_engine->SetLabelRcv("matrix");
        m_engine->SetLabelSnd("matrix");
        m_engine->OnEndOfExecute = [this](TWorkerThread&, bool threadDone) { m_uploadDone = threadDone; };
    }
    void TearDown() override { StopEngine(); }

    std::filesystem::path MailFolder() const { return m_folder / "mail"; }

    void ListAndUpload() {
        m_uploadDone.reset();
        m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
            m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
        };
        m_engine->Execute_FileList();
        RunUntilIdle();
    }

    // The messages of the target mailbox, as an independent client reads them.
    std::vector<InspectedMessage> Stored() {
        ImapProbe probe({m_server.Port(), m_server.CaFile(), kUser.name, kUser.password, {}});
        ImapInspection inspection;
        EXPECT_TRUE(probe.Inspect(true, inspection)) << probe.LastFailure().message;
        for (const auto& mailbox : inspection.mailboxes) {
            if (mailbox.name.ends_with("matrix")) return mailbox.messages;
        }
        ADD_FAILURE() << "no mailbox matrix";
        return {};
    }

    DovecotServer m_server;
    std::unique_ptr<ScopedEnv> m_trust;
    std::optional<bool> m_uploadDone;
};

TEST_P(ServerMatrix, EveryMessageArrivesOnceWithItsDateAndARerunSendsNothing) {
    const std::string date = "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n";
    const std::string body(300 * 1024, 'x');
    // The file and the message the server must hold, with its internal date.
    const struct {
        const char* name;
        std::string file;
        std::string message;
        const char* internalDateUtc;
    } files[] = {
        {"1.eml",
         "Return-Path: <a@example.jp>\r\nMessage-ID: <1@matrix.example>\r\nSubject: "
         "=?ISO-2022-JP?B?GyRCJWEhPCVrGyhC?=\r\n" +
             date + "\r\nhi\r\n",
         "", "2010-05-31T23:05:09Z"},
        // Lines ended by LF alone, as many exports have them: some servers refuse them as they are.
        {"2.eml", "Return-Path: <a@example.jp>\nSubject: lf\nDate: Wed, 02 Jun 2010 10:00:00 +0000\n\nline\n", "",
         "2010-06-02T10:00:00Z"},
        {"3.vmg",
         "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nDate: Thu, 03 Jun 2010 09:00:00 +0900\r\n"
         "Subject: vmg\r\n\r\nbody\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n",
         "Date: Thu, 03 Jun 2010 09:00:00 +0900\r\nSubject: vmg\r\n\r\nbody\r\n", "2010-06-03T00:00:00Z"},
        {"4.eml",
         "Return-Path: <a@example.jp>\r\nMessage-ID: <4@matrix.example>\r\nSubject: large\r\n" + date + "\r\n" + body +
             "\r\n",
         "", "2010-05-31T23:05:09Z"},
        // Raw Shift_JIS in the header, as phones write it ("①番"), and no Message-ID: one server would store each
        // of those bytes as "X", and the message could not be found again.
        {"6.eml",
         "Return-Path: <a@example.jp>\r\nFrom: \"\x87\x40\x94\xD4\" <a..b@docomo.ne.jp>\r\nSubject: "
         "\x87\x40\x94\xD4\r\n" +
             date + "\r\nbody\r\n",
         "Return-Path: <a@example.jp>\r\nFrom: =?Shift_JIS?B?h0CU1A==?= <a..b@docomo.ne.jp>\r\n"
         "Subject: =?Shift_JIS?B?h0CU1A==?=\r\n" +
             date + "\r\nbody\r\n",
         "2010-05-31T23:05:09Z"},
    };
    std::map<std::string, std::string> expected;  // message bytes -> internal date
    for (const auto& file : files) {
        WriteBytes(MailFolder() / file.name, file.file);
        expected[file.message.empty() ? WithCrLf(file.file) : file.message] = file.internalDateUtc;
    }
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    auto stored = Stored();
    ASSERT_EQ(stored.size(), expected.size());
    for (const auto& message : stored) {
        const auto found = expected.find(message.bytes);
        ASSERT_NE(found, expected.end()) << message.bytes.substr(0, 200);
        EXPECT_EQ(message.internalDateUtc, found->second);
        EXPECT_TRUE(message.flags.empty());
    }

    ListAndUpload();
    EXPECT_TRUE(m_engine->EmlFileList().empty()) << "a rerun lists nothing new";
    EXPECT_EQ(Stored().size(), expected.size());

    // A run killed after its APPENDs and before it recorded them, long ago; 5.eml had not reached the server. The
    // next run finds each message that is there, with a Message-ID or without, and sends only 5.eml, into the
    // mailbox the look-ups examined.
    WriteBytes(MailFolder() / "5.eml",
               "Return-Path: <a@example.jp>\r\nSubject: fifth\r\nDate: Fri, 04 Jun 2010 12:00:00 +0000\r\n\r\n5\r\n");
    const auto mark = MailFolder() / "postlift.lst";
    WriteBytes(mark, "[file]\r\ninflight=1.eml/2.eml/3.vmg/4.eml/5.eml/6.eml\r\n");
    std::filesystem::last_write_time(mark, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    ASSERT_EQ(m_engine->EmlFileList().size(), 6U);
    for (const auto& item : m_engine->EmlFileList()) {
        EXPECT_EQ(item->FoundOnServer(), item->SrcFileName() != "5.eml") << item->SrcFileName();
    }
    EXPECT_EQ(Stored().size(), expected.size() + 1) << "each message once";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerMatrix,
                         ::testing::Values(ImapServerKind::Dovecot, ImapServerKind::Cyrus, ImapServerKind::Courier),
                         [](const auto& info) { return std::string(KindName(info.param)); });

}  // namespace
}  // namespace postlift::test
