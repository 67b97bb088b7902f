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
#include "support/phone_export.h"
#include "support/server_availability.h"
#include "support/trusted_server.h"

namespace postlift::test {
namespace {

const DovecotUser kUser{"tester", "secret pass"};

class ServerMatrix : public ::testing::TestWithParam<ImapServerKind>, public EngineHarness {
public:
    void SetUp() override {
        POSTLIFT_START_SERVER(m_trusted, GetParam(), kUser, {"matrix"});
        std::filesystem::create_directory(MailFolder());
        m_engine->SetImap4Host({"127.0.0.1", kUser.name, kUser.password, m_trusted.Server().Port(), false});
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
        ImapProbe probe({m_trusted.Server().Port(), m_trusted.Server().CaFile(), kUser.name, kUser.password, {}});
        ImapInspection inspection;
        EXPECT_TRUE(probe.Inspect(true, inspection)) << probe.LastFailure().message;
        for (const auto& mailbox : inspection.mailboxes) {
            if (mailbox.name.ends_with("matrix")) return mailbox.messages;
        }
        ADD_FAILURE() << "no mailbox matrix";
        return {};
    }

    TrustedServer m_trusted;
    std::optional<bool> m_uploadDone;
};

TEST_P(ServerMatrix, EveryMessageArrivesOnceWithItsDateAndARerunSendsNothing) {
    const PhoneExport corpus = MakePhoneExport(2);
    for (const auto& [name, bytes] : corpus.files) WriteBytes(MailFolder() / name, bytes);
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    auto stored = Stored();
    ASSERT_EQ(stored.size(), corpus.stored.size());
    for (const auto& message : stored) {
        const auto found = corpus.stored.find(message.bytes);
        ASSERT_NE(found, corpus.stored.end()) << message.bytes.substr(0, 200);
        EXPECT_EQ(message.internalDateUtc, found->second);
        EXPECT_TRUE(message.flags.empty());
    }

    ListAndUpload();
    EXPECT_TRUE(m_engine->EmlFileList().empty()) << "a rerun lists nothing new";
    EXPECT_EQ(Stored().size(), corpus.stored.size());

    // A run killed after its APPENDs and before it recorded them, long ago; new.eml had not reached the server. The
    // next run finds each message that is there, with a Message-ID or without (the raw Shift_JIS one too, which one
    // server would have stored with "X" for each such byte), and sends only new.eml, into the mailbox the look-ups
    // examined. The listing shows the Shift_JIS subject as the file has it.
    WriteBytes(MailFolder() / "new.eml",
               "Return-Path: <a@example.jp>\r\nSubject: new\r\nDate: Fri, 04 Jun 2010 12:00:00 +0000\r\n\r\n5\r\n");
    std::string inFlight = "new.eml";
    for (const auto& [name, bytes] : corpus.files) inFlight += "/" + name;
    const auto mark = MailFolder() / "postlift.lst";
    WriteBytes(mark, "[file]\r\ninflight=" + inFlight + "\r\n");
    std::filesystem::last_write_time(mark, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    ASSERT_EQ(m_engine->EmlFileList().size(), corpus.files.size() + 1);
    for (const auto& item : m_engine->EmlFileList()) {
        EXPECT_EQ(item->FoundOnServer(), item->SrcFileName() != "new.eml") << item->SrcFileName();
        if (item->SrcFileName() == "shift_jis.eml") {
            EXPECT_EQ(item->Subject(), "①番");
        }
    }
    EXPECT_EQ(Stored().size(), corpus.stored.size() + 1) << "each message once";
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerMatrix,
                         ::testing::Values(ImapServerKind::Dovecot, ImapServerKind::Cyrus, ImapServerKind::Courier),
                         [](const auto& info) { return std::string(KindName(info.param)); });

}  // namespace
}  // namespace postlift::test
