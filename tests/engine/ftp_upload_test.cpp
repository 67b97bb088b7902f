// Whole runs from an FTP source into a real Dovecot: downloads, upload, progress files and finished files kept
// on the FTP server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/date_time.h"
#include "engine/engine_fixture.h"
#include "engine/progress/progress_files.h"
#include "net/ftp_client.h"
#include "support/dovecot_suite.h"
#include "support/ftp_server.h"
#include "support/imap_probe.h"
#include "support/scoped_env.h"
#include "support/server_availability.h"

namespace postlift::test {
namespace {

namespace fs = std::filesystem;
using net::FtpMode;

const DovecotUser kUser{"tester", "secret pass"};
constexpr std::uint64_t kMaxMailSize = 64 * 1024;

class FtpToImap : public DovecotSuite<FtpToImap>, public EngineHarness {
public:
    static DovecotOptions Options() {
        DovecotOptions options;
        options.users = {kUser};
        options.maxMailSize = kMaxMailSize;
        return options;
    }

protected:
    void SetUp() override {
        DovecotSuite<FtpToImap>::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", Server().CaFile().string());
    }
    void TearDown() override { StopEngine(); }

    // A fresh engine whose stored settings point at this FTP server and at Dovecot, uploading into mailbox.
    void Configure(const FtpServer& ftp, const FtpServerOptions& options, FtpMode mode, const std::string& mailbox) {
        ResetEngine();
        ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {mailbox})) << Server().LastError();
        m_engine->SetImap4Host({"127.0.0.1", kUser.name, kUser.password, Server().Port(), false});
        m_engine->SetDataPlaceType(1);
        m_engine->SetFtpHost({"127.0.0.1", options.user, options.password, ftp.Port(), false});
        m_engine->SetFtpPassive(mode == FtpMode::Passive);
        m_engine->SetFtpDirectory("/private/docomo/mail/export");
        m_engine->SetIncludeSkipFile(true);
        m_engine->SetRetryCount(1);
        m_engine->SetLabelRcv(mailbox);
        m_engine->SetLabelSnd(mailbox);
        m_engine->SetBackupFolder((m_folder / "backup").string());
        ASSERT_TRUE(m_engine->SaveConfig(false));
        fs::create_directories(m_folder / "backup");
        m_engine->OnEndOfExecute = [this](TWorkerThread&, bool threadDone) { m_lastThreadDone = threadDone; };
        m_engine->OnEndOfCancelThrad = [this](TWorkerThread&) {
            if (m_endEarly) m_dispatcher.Post([this] { m_engine->Cancel(ThreadSelection::Both); });
        };
    }

    // The listing run, with the upload started as soon as the list is complete, as the program does it.
    void ListAndUpload(const std::function<void()>& onFileList = {}) {
        m_lastThreadDone.reset();
        m_engine->OnFileList = [this, onFileList](TWorkerThread&, TEmlFileList&) {
            if (onFileList) onFileList();
            m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
        };
        m_engine->Execute_FileList();
        RunUntilIdle();
    }

    const InspectedMailbox& Mailbox(const std::string& name) {
        ImapProbe probe({Server().Port(), Server().CaFile(), kUser.name, kUser.password, {}});
        EXPECT_TRUE(probe.Inspect(true, m_inspection)) << probe.LastFailure().message;
        const auto* mailbox = m_inspection.Find(name);
        if (!mailbox) throw std::runtime_error("no mailbox " + name);
        return *mailbox;
    }

    bool HasStatus(const std::string& text) {
        const auto texts = StatusTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    std::unique_ptr<ScopedEnv> m_trust;
    ImapInspection m_inspection;
    std::optional<bool> m_lastThreadDone;
    bool m_endEarly = false;
};

const std::string kPlain =
    "Return-Path: <a@example.jp>\r\nDate: Tue, 01 Jun 2010 08:05:09 +0900\r\nSubject: plain\r\n\r\nbody\r\n";
// No sender: the carrier-address setting fills one in, so the upload is a rewritten copy.
const std::string kNoSender =
    "To: me@example.jp\r\nDate: Wed, 02 Jun 2010 09:00:00 +0900\r\nSubject: no sender\r\n\r\nhi\r\n";
const std::string kVMessage =
    "BEGIN:VMSG\r\nBEGIN:VBODY\r\nReturn-Path: <b@example.jp>\r\nSubject: phone\r\n\r\nfrom a "
    "phone\r\nEND:VBODY\r\nEND:VMSG\r\n";

TEST_F(FtpToImap, WholeRunKeepsProgressOnTheServerAndHandlesFinishedFiles) {
    struct Setup {
        FtpDaemon daemon;
        FtpMode mode;
    };
    // pyftpdlib in active mode, with the listing and the upload pass on it at once, now and then fails to open
    // a data connection (its log: EPRT left without an answer, then "421 Active data channel timed out"); two
    // plain sessions of any client show it. vsftpd covers the active mode here.
    const std::vector<Setup> setups = {{FtpDaemon::Pyftpdlib, FtpMode::Passive},
                                       {FtpDaemon::Vsftpd, FtpMode::Passive},
                                       {FtpDaemon::Vsftpd, FtpMode::Active}};
    const std::string large = "Subject: large\r\n\r\n" + std::string(kMaxMailSize + 1000, 'x') + "\r\n";
    int run = 0;
    // A listing that fails leaves items that never become ready: end the run then, as the command line does,
    // instead of letting the upload pass wait for them.
    m_endEarly = true;
    for (const auto& setup : setups) {
        FtpServer ftp;
        FtpServerOptions options;
        options.daemon = setup.daemon;
        POSTLIFT_START_SERVER(ftp, options);
        SCOPED_TRACE(ftp.ServerName() + (setup.mode == FtpMode::Passive ? " passive" : " active"));
        const std::string mailbox = "ftp-" + std::to_string(++run);
        Configure(ftp, options, setup.mode, mailbox);
        m_engine->SetiModeConv(true);
        m_engine->AssigniModeAddress("phone@docomo.ne.jp");
        m_engine->SetiModeDate(NowLocal() + 1);
        m_engine->SetBackupType(2);
        ASSERT_TRUE(ftp.PutFile("001.eml", kNoSender));
        ASSERT_TRUE(ftp.PutFile("002.vmg", kVMessage));
        ASSERT_TRUE(ftp.PutFile("003.eml", large));  // refused by the server's size limit

        ListAndUpload();
        EXPECT_EQ(m_lastThreadDone, std::optional<bool>(true));
        EXPECT_TRUE(HasStatus("FTP - スキップファイル取得完了"));
        EXPECT_TRUE(HasStatus("削除(FTP) - \"001.eml\" 完了"));
        const auto& uploaded = Mailbox(mailbox).messages;
        ASSERT_EQ(uploaded.size(), 2u);
        EXPECT_NE(uploaded[0].bytes.find("From: phone@docomo.ne.jp"), std::string::npos) << uploaded[0].bytes;
        EXPECT_NE(uploaded[1].bytes.find("from a phone"), std::string::npos);
        EXPECT_EQ(uploaded[1].bytes.find("VBODY"), std::string::npos);
        // Moved to the backup as downloaded, deleted on the server; the refused file stays for the next run.
        EXPECT_EQ(ReadBytes(m_folder / "backup" / "001.eml"), kNoSender);
        EXPECT_EQ(ReadBytes(m_folder / "backup" / "002.vmg"), kVMessage);
        EXPECT_FALSE(fs::exists(ftp.ExportDir() / "001.eml"));
        EXPECT_FALSE(fs::exists(ftp.ExportDir() / "002.vmg"));
        EXPECT_TRUE(fs::exists(ftp.ExportDir() / "003.eml"));
        EXPECT_EQ(engine::ReadUploadMark(ftp.ExportDir() / "postlift.lst"), "002.vmg");
        std::vector<std::string> skipped;
        EXPECT_TRUE(engine::ReadSkipList(ftp.ExportDir() / "postlift.skp", skipped));
        EXPECT_EQ(skipped, std::vector<std::string>{"003.eml"});

        // Type 3 deletes. The mark comes from the server again: 003.eml, past it, is tried (and refused) again.
        // The part-written mark of a run that died while putting it back goes.
        fs::remove_all(m_folder / "backup");
        fs::create_directories(m_folder / "backup");
        ASSERT_TRUE(ftp.PutFile("004.eml", kPlain));
        ASSERT_TRUE(ftp.PutFile("postlift.lst.tmp", "[Upload]\r\nlast"));
        m_engine->SetBackupType(3);
        m_engine->SetIncludeSkipFile(false);
        m_engine->SetiModeConv(false);
        ListAndUpload();
        EXPECT_EQ(m_lastThreadDone, std::optional<bool>(true));
        ASSERT_EQ(Mailbox(mailbox).messages.size(), 3u);
        EXPECT_EQ(Mailbox(mailbox).messages[2].bytes, kPlain);
        EXPECT_FALSE(fs::exists(ftp.ExportDir() / "004.eml"));
        EXPECT_TRUE(fs::is_empty(m_folder / "backup"));
        EXPECT_EQ(engine::ReadUploadMark(ftp.ExportDir() / "postlift.lst"), "004.eml");
        EXPECT_FALSE(fs::exists(ftp.ExportDir() / "postlift.lst.tmp"));
        ASSERT_TRUE(ftp.Stop());
    }
}

// Files the listing could not download are neither waited for nor recorded: the pass ends by itself, the mark stays
// before them, and the next run lists and sends them.
TEST_F(FtpToImap, FilesThatCouldNotBeDownloadedAreListedAgainByTheNextRun) {
    FtpServer ftp;
    FtpServerOptions options;
    POSTLIFT_START_SERVER(ftp, options);
    Configure(ftp, options, FtpMode::Passive, "vanish");
    for (const auto* name : {"1.eml", "2.eml", "3.eml"}) ASSERT_TRUE(ftp.PutFile(name, kPlain));
    ListAndUpload([&] { fs::remove(ftp.ExportDir() / "2.eml"); });

    EXPECT_TRUE(HasStatus("ファイル取得(FTP) - エラー(CODE=550)"));
    EXPECT_TRUE(HasStatus("IMAP4 - \"2.eml\" を取得できませんでした"));
    EXPECT_TRUE(HasStatus("IMAP4 - 処理が完了しました"));
    EXPECT_EQ(Mailbox("vanish").messages.size(), 1u);
    EXPECT_EQ(engine::ReadUploadMark(ftp.ExportDir() / "postlift.lst"), "1.eml");
    EXPECT_FALSE(fs::exists(ftp.ExportDir() / "postlift.skp")) << "nothing failed: it was not there to send";

    ASSERT_TRUE(ftp.PutFile("2.eml", kPlain));
    ListAndUpload();
    EXPECT_EQ(Mailbox("vanish").messages.size(), 3u);
    EXPECT_EQ(engine::ReadUploadMark(ftp.ExportDir() / "postlift.lst"), "3.eml");
}

}  // namespace
}  // namespace postlift::test
