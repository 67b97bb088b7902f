// The upload pass and the mailbox list against a real Dovecot, checked with an independent IMAP client.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/imap4_mini_thread.h"
#include "engine/imap_suite.h"
#include "engine/progress/progress_files.h"
#include "support/dovecot_suite.h"
#include "support/imap_probe.h"
#include "support/scoped_env.h"

namespace postlift::test {
namespace {

// The whole road of a mail folder, shared by the suites with and without LITERAL+.
template <typename Suite>
void UploadsAFolder(Suite& suite, const std::string& box) {
    // Both suites run this function, so box gives each its own mailbox names, such as
    // plus-received and plus-work.
    suite.CreateMailboxes({box + "-received", box + "-work"});
    suite.m_engine->SetLabelRcv(box + "-received");
    // Sent mail gets the same label as received mail. 003.eml has no Return-Path and so counts as
    // sent, yet it must land beside 001.eml.
    suite.m_engine->SetLabelSnd(box + "-received");
    // The filter wins over the two default labels: only 002.eml has "report" in its subject, so it
    // alone goes to the work mailbox.
    suite.m_folder.Write("postlift.flt", "Target=Subject;MatchStr=report;Imap4Label=" + box + "-work\r\n");
    // The map keeps the names sorted, which is also the order in which the messages are expected
    // in the mailbox. The lines of 002.eml that hold only dots catch any mail-style dot handling,
    // which would change the bytes.
    const std::map<std::string, std::string> files = {
        {"001.eml", Message("Return-Path: <a@example.jp>\r\nFrom: a@example.jp\r\n"
                            "Date: Tue, 01 Jun 2010 08:05:09 +0900 (JST)\r\nSubject: hello\r\n")},
        {"002.eml", Message("Return-Path: <b@example.jp>\r\nDate: Mon, 31 May 2010 23:30:00 -0500\r\n"
                            "Subject: weekly report\r\n",
                            "line one\r\n.\r\n..\r\nlast line\r\n")},
        {"003.eml", Message("From: me@example.jp\r\nTo: a@example.jp\r\nSubject: no date\r\n")},
    };
    for (const auto& [name, bytes] : files) suite.WriteMail(name, bytes);
    suite.ListAndUpload();
    EXPECT_EQ(suite.m_uploadDone, std::optional<bool>(true));
    EXPECT_TRUE(suite.HasStatus("IMAP4 - 処理が完了しました"));

    const auto inspection = suite.Inspect();
    const auto* received = inspection.Find(box + "-received");
    const auto* work = inspection.Find(box + "-work");
    // Find gives a pointer that is tested before use; a missing mailbox ends the function here
    // instead of crashing below.
    ASSERT_TRUE(received && work);
    ASSERT_EQ(received->messages.size(), 2u);
    ASSERT_EQ(work->messages.size(), 1u);
    EXPECT_EQ(received->messages[0].bytes, files.at("001.eml"));
    // The Date header must become the server's internal date: 08:05:09 at +0900 is nine hours
    // earlier in UTC, so 23:05:09 on the day before.
    EXPECT_EQ(received->messages[0].internalDateUtc, "2010-05-31T23:05:09Z");
    EXPECT_TRUE(received->messages[0].flags.empty());
    EXPECT_EQ(work->messages[0].bytes, files.at("002.eml"));
    // The opposite direction across midnight: 23:30 at -0500 is 04:30 UTC on the next day, which
    // is also the next month.
    EXPECT_EQ(work->messages[0].internalDateUtc, "2010-06-01T04:30:00Z");
    EXPECT_EQ(received->messages[1].bytes, files.at("003.eml")) << "no date: the server's arrival time";
    // The mark names the last file of the run in name order. The second run below depends on it to
    // list nothing.
    EXPECT_EQ(engine::ReadUploadMark(suite.MailFolder() / "postlift.lst"), "003.eml");
    EXPECT_EQ(suite.StatesOf("001.eml"), (std::vector<int32_t>{3, 4}));

    // A second run finds nothing new and sends nothing.
    suite.ListAndUpload();
    // An empty list shows that the files were left out at listing time, and the unchanged count of
    // two shows that none was sent twice.
    EXPECT_TRUE(suite.m_engine->EmlFileList().empty());
    EXPECT_EQ(suite.Inspect().Find(box + "-received")->messages.size(), 2u);
}

class ImapUpload : public ImapSuite<ImapUpload> {
public:
    // ImapSuite::Options reads this constant when it describes the server, so a class derived from
    // ImapSuite must define it as a public static member.
    static constexpr bool kLiteralPlus = true;
};

class ImapUploadWithoutLiteralPlus : public ImapSuite<ImapUploadWithoutLiteralPlus> {
public:
    // With LITERAL+ off, the client has to wait for the server's go-ahead before it sends the
    // bytes of a literal, so the same upload takes another path through the protocol.
    static constexpr bool kLiteralPlus = false;
};

TEST_F(ImapUpload, UploadsAFolderByteForByteWithItsDates) { UploadsAFolder(*this, "plus"); }

TEST_F(ImapUploadWithoutLiteralPlus, UploadsAFolderByteForByteWithItsDates) { UploadsAFolder(*this, "sync"); }

TEST_F(ImapUpload, MailboxNamesThatNeedEncodingOrQuoting) {
    // The first name has characters outside ASCII and a hierarchy separator, so it needs IMAP's
    // own mailbox encoding. The second holds a double quote and a backslash, which must be escaped
    // inside a quoted string.
    const std::vector<std::string> boxes = {"日本語/受信箱", "quote\"and\\back"};
    CreateMailboxes(boxes);
    // The filter file holds the names in plain form, just as they were given to the server, so any
    // encoding has to happen on the way to IMAP.
    m_folder.Write("postlift.flt",
                   "Target=Subject;MatchStr=japanese;Imap4Label=日本語/受信箱\r\n"
                   "Target=Subject;MatchStr=quoted;Imap4Label=quote\"and\\back\r\n");
    WriteMail("a.eml", Message("Return-Path: <a@example.jp>\r\nSubject: japanese\r\n"));
    WriteMail("b.eml", Message("Return-Path: <a@example.jp>\r\nSubject: quoted\r\n"));
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    const auto inspection = Inspect();
    for (const auto& box : boxes) {
        // Looking the mailbox up by its plain name in the independent client proves that the
        // message did not end up in a wrongly encoded twin.
        const auto* mailbox = inspection.Find(box);
        ASSERT_TRUE(mailbox) << box;
        EXPECT_EQ(mailbox->messages.size(), 1u) << box;
    }
}

TEST_F(ImapUpload, MissingTargetMailboxStopsTheRun) {
    CreateMailboxes({"stop-ok"});
    // This mailbox is deliberately not created. Only 3.eml, which the filter does not match, falls
    // back to it.
    m_engine->SetLabelRcv("stop-missing");
    m_folder.Write("postlift.flt", "Target=Subject;MatchStr=fine;Imap4Label=stop-ok\r\n");
    WriteMail("1.eml", Message("Return-Path: <a@example.jp>\r\nSubject: fine 1\r\n"));
    WriteMail("2.eml", Message("Return-Path: <a@example.jp>\r\nSubject: fine 2\r\n"));
    WriteMail("3.eml", Message("Return-Path: <a@example.jp>\r\nSubject: elsewhere\r\n"));
    ListAndUpload();
    // Only OnEndOfExecute sets m_uploadDone, so no value means that this event did not come; a
    // value of false would be a different ending.
    EXPECT_FALSE(m_uploadDone.has_value()) << "a cancelled run ends with OnEndOfCancelThrad";
    EXPECT_EQ(StatesOf("3.eml"), (std::vector<int32_t>{-2}));
    EXPECT_TRUE(HasStatus("IMAP4 - 送信先のラベルが見つかりません"));
    EXPECT_TRUE(HasStatus("処理を中断しました"));
    // The mark stops at the last stored file and does not move past 3.eml, the one that failed.
    EXPECT_EQ(engine::ReadUploadMark(MailFolder() / "postlift.lst"), "2.eml");
    EXPECT_EQ(Inspect().Find("stop-ok")->messages.size(), 2u);
}

TEST_F(ImapUpload, RefusedAppendIsRetriedThenSkipListed) {
    CreateMailboxes({"big"});
    m_engine->SetLabelRcv("big");
    // The body alone is 65536 + 1000 = 66536 characters, over the size limit set in the server's
    // options, so each APPEND is answered with NO.
    const std::string large =
        Message("Return-Path: <a@example.jp>\r\nSubject: large\r\n", std::string(kMaxMailSize + 1000, 'x') + "\r\n");
    // Below 1 counts as 1: one attempt, not none.
    for (const int retryCount : {2, 1, 0}) {
        SCOPED_TRACE(retryCount);
        // The upload mark and the skip list live in the mail folder. Without a new folder, the
        // results of one round would carry over into the next.
        std::filesystem::remove_all(MailFolder());
        std::filesystem::create_directory(MailFolder());
        WriteMail("large.eml", large);
        m_engine->SetRetryCount(retryCount);
        // Status texts pile up over the rounds, so the count below starts at the number present
        // before this run.
        const auto before = StatusTexts().size();
        ListAndUpload();
        // A refused message does not fail the run: it is skip-listed and the pass still ends as
        // done.
        EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
        const auto texts = StatusTexts();
        const auto waits = std::count(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end(),
                                      "IMAP4 - \"large.eml\" リトライを待機しています");
        // There is a wait between attempts but none after the last: a count of 2 gives one wait,
        // while 1 and 0 both give none.
        EXPECT_EQ(waits, std::max(retryCount, 1) - 1);
        EXPECT_TRUE(HasStatus("IMAP4 - \"large.eml\" アップロード失敗 (NO)"));
        std::vector<std::string> skipped;
        ASSERT_TRUE(engine::ReadSkipList(MailFolder() / "postlift.skp", skipped));
        EXPECT_EQ(skipped, std::vector<std::string>{"large.eml"});
    }
    EXPECT_TRUE(Inspect().Find("big")->messages.empty());
}

TEST_F(ImapUpload, WrongPasswordUploadsNothing) {
    // This replaces the host data that SetUp gave the engine, while the server keeps the right
    // password.
    Configure("wrong password");
    WriteMail("a.eml", Message("Subject: x\r\n"));
    m_engine->Execute_FileList();
    RunUntilIdle();
    EXPECT_TRUE(HasStatus("ラベルを取得 - エラー(CODE=NO)"));
    EXPECT_TRUE(m_engine->EmlFileList().empty()) << "the run stops before the listing";

    // The upload is started directly, because the failed listing would never reach the event that
    // starts it in ListAndUpload.
    m_engine->Execute_FileUpload();
    RunUntilIdle();
    // A failed login still ends through OnEndOfExecute, with false, unlike a cancelled run, which
    // leaves no value.
    EXPECT_EQ(m_uploadDone, std::optional<bool>(false));
    EXPECT_TRUE(HasStatus("IMAP4 - エラー(CODE=NO)"));
    // The status texts are shown to the user, so none of them may repeat the password that was
    // tried.
    for (const auto& text : StatusTexts()) EXPECT_EQ(text.find("wrong password"), std::string::npos) << text;
}

TEST_F(ImapUpload, FinishedFilesAreCopiedMovedOrDeleted) {
    CreateMailboxes({"backup"});
    m_engine->SetLabelRcv("backup");
    const auto backup = m_folder / "backup";
    // The two "already" and "exists" flags set the scene; sourceKept, copyMade and lastText are
    // what must be true afterwards. copyMade means that this run wrote the copy, so it is false
    // where an older one stays.
    struct Case {
        const char* name;
        int32_t type;
        bool backupFolderExists;
        bool copyAlreadyThere;
        bool sourceKept;
        bool copyMade;
        std::string lastText;
    };
    // The types are 1 for copy, 2 for move and 3 for delete. The last row shows that deleting also
    // needs the backup folder: without it the source stays.
    const std::vector<Case> cases = {
        {"copy", 1, true, false, true, true, "バックアップ - \"m.eml\" 完了"},
        {"copy onto an existing copy", 1, true, true, true, false, "バックアップ - \"m.eml\" 失敗"},
        {"move", 2, true, false, false, true, "バックアップ - \"m.eml\" 完了"},
        {"delete", 3, true, false, false, false, "削除 - \"m.eml\" 完了"},
        {"missing backup folder", 3, false, false, true, false,
         "バックアップ - \"" + backup.string() + "\" フォルダが見つかりません"},
    };
    const std::string bytes = Message("Return-Path: <a@example.jp>\r\nSubject: backup\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders start afresh, since a leftover mark would hide m.eml from the listing and a
        // leftover copy would make the next backup fail.
        std::filesystem::remove_all(MailFolder());
        std::filesystem::remove_all(backup);
        std::filesystem::create_directory(MailFolder());
        if (c.backupFolderExists) std::filesystem::create_directory(backup);
        if (c.copyAlreadyThere) WriteBytes(backup / "m.eml", "older copy");
        WriteMail("m.eml", bytes);
        m_engine->SetBackupType(c.type);
        m_engine->SetBackupFolder(backup.string());
        ListAndUpload();
        // Trouble with the backup does not count against the upload, so the pass ends as done in
        // every row.
        EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
        EXPECT_EQ(std::filesystem::exists(MailFolder() / "m.eml"), c.sourceKept);
        if (c.copyMade) {
            EXPECT_EQ(ReadBytes(backup / "m.eml"), bytes);
        }
        if (c.copyAlreadyThere) {
            // The existing file must keep its old content, so a copy never overwrites one of the
            // same name.
            EXPECT_EQ(ReadBytes(backup / "m.eml"), "older copy");
        }
        const auto texts = StatusTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.lastText), texts.end());
    }
}

// A connection test as a dialog runs it: started, its texts and its end handled on this thread.
struct ConnectionTest {
    // The start value is neither the -1 of a failed test nor a possible number of labels, so a
    // result that was never set stands out.
    int32_t result = -2;
    std::vector<std::string> labels;
    std::vector<std::string> texts;
};

ConnectionTest RunConnectionTest(const THostData& host, const std::filesystem::path& iniFile) {
    // The dispatcher comes before the thread object because the thread refers to it and must be
    // destroyed first.
    RecordingDispatcher dispatcher;
    TImap4MiniThread thread(host, iniFile, dispatcher);
    ConnectionTest run;
    bool ended = false;
    // The handlers are set before Start, so that no early text is lost. They write to locals of
    // this function, which therefore must not return before the thread has ended.
    thread.OnInfoEvent = [&](TImap4MiniThread&, const std::string& s, int32_t) { run.texts.push_back(s); };
    thread.OnTerminate = [&](TImap4MiniThread& sender) {
        ended = true;
        run.result = sender.Result();
        run.labels = sender.LabelList();
    };
    EXPECT_TRUE(thread.Start());
    // The handlers run from within this call, on the test's own thread, so ended and run need no
    // lock.
    dispatcher.RunUntil([&] { return ended; });
    EXPECT_EQ(thread.WaitFor(), run.result);
    return run;
}

TEST_F(ImapUpload, MailboxListComesBackInServerOrderAndDecoded) {
    // Only the child is asked for, yet its parent must be listed too, and before it.
    CreateMailboxes({"親フォルダ/子フォルダ"});
    const auto run = RunConnectionTest({"127.0.0.1", kUser.name, kUser.password, Server().Port(), false}, IniPath());
    const auto& labels = run.labels;
    // On success the result is the number of labels found.
    EXPECT_EQ(run.result, static_cast<int32_t>(labels.size()));
    const auto parent = std::find(labels.begin(), labels.end(), "親フォルダ");
    const auto child = std::find(labels.begin(), labels.end(), "親フォルダ/子フォルダ");
    EXPECT_NE(std::find(labels.begin(), labels.end(), "INBOX"), labels.end());
    ASSERT_NE(parent, labels.end());
    ASSERT_NE(child, labels.end());
    EXPECT_LT(parent, child);
    std::vector<std::string> inspected;
    for (const auto& mailbox : Inspect().mailboxes) inspected.push_back(mailbox.name);
    // The order is compared as well as the names, so sorting the labels on the way would fail
    // here.
    EXPECT_EQ(labels, inspected) << "the same names in the same order as an independent client sees";
    EXPECT_EQ(run.texts, (std::vector<std::string>{"IMAP4ホストへ接続中...", "IMAP4ホストへ接続完了", "ラベル取得中...",
                                                   "ラベル取得完了"}));

    // A failed login gives -1, which cannot be mistaken for an empty list.
    EXPECT_EQ(RunConnectionTest({"127.0.0.1", kUser.name, "wrong", Server().Port(), false}, IniPath()).result, -1);
}

// Servers whose certificate must be refused.
template <DovecotCert kCert>
class UntrustedServer : public DovecotSuite<UntrustedServer<kCert>> {
public:
    static DovecotOptions Options() {
        DovecotOptions options;
        options.users = {kUser};
        options.cert = kCert;
        return options;
    }
};
using WrongHostServer = UntrustedServer<DovecotCert::WrongHost>;
using UnknownCaServer = UntrustedServer<DovecotCert::UnknownCa>;

void ExpectRefused(DovecotServer& server) {
    // The variable tells OpenSSL which authorities to accept. It must stay set until the
    // connection test is over, hence the scoped object at the top.
    const ScopedEnv trust("SSL_CERT_FILE", server.CaFile().string());
    // Name and password are the right ones, so the refusal can only come from the certificate.
    const auto run = RunConnectionTest({"127.0.0.1", kUser.name, kUser.password, server.Port(), false}, "");
    EXPECT_EQ(run.result, -1);
    // The text for a completed connection must not appear: the run ends before the mailbox list is
    // asked for.
    EXPECT_EQ(run.texts, (std::vector<std::string>{"IMAP4ホストへ接続中...", "エラー"}));
}

TEST_F(WrongHostServer, CertificateForAnotherHostIsRefused) { ExpectRefused(Server()); }

TEST_F(UnknownCaServer, CertificateFromAnUnknownAuthorityIsRefused) { ExpectRefused(Server()); }

}  // namespace
}  // namespace postlift::test
