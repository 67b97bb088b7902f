// Resuming after whatever ended the last run: no message lost, none sent twice. Against a real Dovecot, with an
// independent client counting what the server holds.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/queue_dispatcher.h"
#include "engine/imap_suite.h"
#include "engine/progress/progress_files.h"
#include "net/imap_client.h"
#include "net/tls_stream.h"
#include "platform/file_lock.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

class ResumeIntegrity : public ImapSuite<ResumeIntegrity> {
public:
    static constexpr bool kLiteralPlus = true;

    // Every later run uploads into this mailbox.
    void UseMailbox(const std::string& box) {
        CreateMailboxes({box});
        m_engine->SetLabelRcv(box);
        m_engine->SetLabelSnd(box);
    }

    std::size_t StoredIn(const std::string& box) {
        const auto inspection = Inspect();
        const auto* mailbox = inspection.Find(box);
        return mailbox != nullptr ? mailbox->messages.size() : 0;
    }

    engine::UploadMarkRecord MarkRecord() {
        engine::UploadMarkRecord record;
        EXPECT_TRUE(engine::ReadUploadMarkFile(MailFolder() / engine::kUploadMarkFileName, record));
        return record;
    }

    // The crash that left the progress happened long ago: nothing of that run can still reach the server.
    void AgeProgressFile() {
        std::filesystem::last_write_time(MailFolder() / engine::kUploadMarkFileName,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }

    std::vector<std::string> SkipList() {
        std::vector<std::string> names;
        EXPECT_TRUE(engine::ReadSkipList(MailFolder() / engine::kSkipListFileName, names));
        return names;
    }
};

// A skip-listed file that uploads later lies below the mark: the mark must stay where it is, and the name must
// leave the skip list, or each later run sends it again.
TEST_F(ResumeIntegrity, ARetriedSkipListedFileKeepsTheMarkAndLeavesTheList) {
    UseMailbox("retried");
    for (const char* name : {"1.eml", "2.eml", "3.eml", "4.eml", "5.eml"}) WriteMail(name, Received(name));
    // Sent messages (no Return-Path) go to a mailbox the server lacks: the run stops at 4.eml.
    WriteMail("4.eml", Message("From: me@example.jp\r\nTo: a@example.jp\r\nSubject: 4\r\n"));
    m_engine->SetLabelSnd("retried-missing");
    ASSERT_TRUE(engine::RecordUploaded(MailFolder() / engine::kUploadMarkFileName, "3.eml"));
    ASSERT_TRUE(engine::AppendToSkipList(MailFolder() / engine::kSkipListFileName, "2.eml"));

    ListAndUpload();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"2.eml", "4.eml", "5.eml"}));
    EXPECT_EQ(MarkRecord().mark, "3.eml") << "a mark lowered to 2.eml would send 3.eml again";
    EXPECT_TRUE(SkipList().empty());
    EXPECT_EQ(StoredIn("retried"), 1u);

    m_engine->SetLabelSnd("retried");
    ListAndUpload();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"4.eml", "5.eml"}));
    EXPECT_EQ(MarkRecord().mark, "5.eml");
    ListAndUpload();
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(StoredIn("retried"), 3u);
}

// Names are bytes: Shift_JIS names from a phone, broken UTF-8, a line feed. Each run after the first sends
// exactly the files added since.
TEST_F(ResumeIntegrity, NamesOfAnyBytesResumeWhereTheyStopped) {
    const struct {
        const char* name;
        std::vector<std::string> first;
        std::string added;
    } rows[] = {
        {"Shift_JIS",
         {"\x93\xfa\x96\x7b"
          "01.eml",
          "\x93\xfa\x96\x7b"
          "02.eml"},
         "\x93\xfa\x96\x7b"
         "03.eml"},
        {"invalid UTF-8",
         {"\xff"
          "1.eml",
          "\xff"
          "2.eml"},
         "\xff"
         "3.eml"},
        {"line feed", {"a\n1.eml"}, "a\n2.eml"},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string box = "bytes" + std::to_string(++round);
        UseMailbox(box);
        std::filesystem::remove_all(MailFolder());
        std::filesystem::create_directory(MailFolder());
        for (const auto& name : row.first) WriteMail(name, Received(box));
        ListAndUpload();
        EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
        EXPECT_EQ(MarkRecord().mark, row.first.back());

        ListAndUpload();
        EXPECT_TRUE(Listed().empty());
        WriteMail(row.added, Received(box));
        ListAndUpload();
        EXPECT_EQ(Listed(), std::vector<std::string>{row.added});
        EXPECT_EQ(StoredIn(box), row.first.size() + 1);
    }
}

// A run that died between the server's OK and the mark leaves the name in flight; the next run looks for the
// message before it sends it.
TEST_F(ResumeIntegrity, AMessageInFlightIsLookedForBeforeItIsSentAgain) {
    const std::string date = "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n";
    const struct {
        const char* name;
        std::string bytes;
        bool storedBeforeTheCrash;
    } rows[] = {
        {"found by Message-ID", Message("Message-ID: <a1@example.jp>\r\n" + date + "Subject: a\r\n"), true},
        {"found by size and header", Message(date + "Subject: b\r\n"), true},
        {"lines ended by LF", Message(date + "Subject: c\n", "body\n"), true},
        {"neither Message-ID nor date", Message("Subject: e\r\n"), true},
        // A FETCH may not carry the NUL: the server shows another byte in its place.
        {"NUL in a header field", Message(std::string("X-Nul: a\0b\r\n", 12) + date + "Subject: f\r\n"), true},
        {"not stored before the crash", Message("Message-ID: <a2@example.jp>\r\n" + date + "Subject: d\r\n"), false},
        // 1.eml has the same size and date: only the header tells them apart.
        {"another message of its size and date", Received("befor2"), false},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string box = "inflight" + std::to_string(++round);
        UseMailbox(box);
        std::filesystem::remove_all(MailFolder());
        std::filesystem::create_directory(MailFolder());
        WriteMail("1.eml", Received("before"));
        if (row.storedBeforeTheCrash) WriteMail("2.eml", row.bytes);
        ListAndUpload();
        ASSERT_EQ(StoredIn(box), row.storedBeforeTheCrash ? 2u : 1u);
        // The state a crash after 2.eml's APPEND leaves: the mark on 1.eml, 2.eml in flight.
        WriteMail("2.eml", row.bytes);
        WriteBytes(MailFolder() / engine::kUploadMarkFileName, "[file]\r\nlastupload=1.eml\r\ninflight=2.eml\r\n");
        AgeProgressFile();
        ListAndUpload();
        EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
        EXPECT_EQ(StoredIn(box), 2u) << "each file once";
        EXPECT_EQ(MarkRecord().mark, "2.eml");
        EXPECT_TRUE(MarkRecord().inFlight.empty());
        EXPECT_TRUE(HasStatus("IMAP4 - \"2.eml\" アップロード成功 (OK)"));
    }
}

// The session of a run killed a moment ago over a slow link: its last APPEND is still on its way, the literal
// short of its last bytes until Complete.
class HalfSentAppend {
public:
    [[nodiscard]] bool Start(std::uint16_t port, const std::string& mailbox, const std::string& message) {
        m_rest = message.substr(message.size() / 2) + "\r\n";
        return m_stream.Connect("127.0.0.1", port) && m_client.ReadGreeting() == net::ImapStatus::Ok &&
               m_client.Login(kUser.name, kUser.password) == net::ImapStatus::Ok &&
               m_stream.Write("dead APPEND \"" + mailbox + "\" {" + std::to_string(message.size()) + "+}\r\n" +
                              message.substr(0, message.size() / 2));
    }
    // The rest arrives; true once the server has stored the message.
    [[nodiscard]] bool Complete() {
        std::string line;
        if (!m_stream.Write(m_rest)) return false;
        while (m_stream.ReadLine(line)) {
            if (line.starts_with("dead ")) return line.starts_with("dead OK");
        }
        return false;
    }

private:
    net::TlsStream m_stream;
    net::ImapClient m_client{m_stream};
    std::string m_rest;
};

// A run that died a moment ago may still have a message on its way: the resume waits for what its connections
// carry to reach the server before it looks, finds the message and does not send it a second time.
TEST_F(ResumeIntegrity, AMessageARunThatJustDiedStillSendsIsAwaitedNotSentTwice) {
    UseMailbox("late");
    WriteMail("1.eml", Received("late"));
    HalfSentAppend dead;
    ASSERT_TRUE(dead.Start(Server().Port(), "late", Received("late")));
    WriteBytes(MailFolder() / engine::kUploadMarkFileName, "[file]\r\ninflight=1.eml\r\n");
    bool completed = false;
    const auto record = m_engine->OnInfoEvent;
    m_engine->OnInfoEvent = [&](TPostliftClass& sender, const std::string& text, int32_t hideSec) {
        record(sender, text, hideSec);
        // Posted as the resume begins its wait: the dead run's message lands while the resume waits for it.
        if (text == "IMAP4 - 前回のアップロードの終了を待っています") completed = dead.Complete();
    };
    ListAndUpload();
    EXPECT_TRUE(completed);
    if (!completed) {
        ASSERT_TRUE(dead.Complete());
    }
    EXPECT_EQ(StoredIn("late"), 1u) << "each file once";
    EXPECT_TRUE(HasStatus("IMAP4 - \"1.eml\" is on the server already; not sent again"));
    EXPECT_TRUE(MarkRecord().inFlight.empty());
}

// Another upload holds the folder (a second engine's pass, another program): this pass refuses at once and stores
// nothing; once the folder is free, the next pass sends each message once.
TEST_F(ResumeIntegrity, APassRefusesAFolderAnotherUploadHolds) {
    UseMailbox("twice");
    for (const char* name : {"1.eml", "2.eml"}) WriteMail(name, Received(name));
    platform::FolderLock other;
    ASSERT_EQ(other.TryAcquire(MailFolder()), platform::FileLock::TryResult::Held);
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(false));
    EXPECT_TRUE(HasStatus("アップロード - 別のアップロードが同じ場所を処理中です"));
    EXPECT_EQ(StoredIn("twice"), 0u);

    other.Release();
    RenewEngine();
    m_engine->SetLabelRcv("twice");
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_EQ(StoredIn("twice"), 2u);
}

// A run that moved the mark after this list was made may never have seen a file below its mark: such a file is
// looked for on the server, not taken as sent.
TEST_F(ResumeIntegrity, FilesBelowAMarkMovedByAnotherRunAreLookedForNotAssumed) {
    UseMailbox("passed");
    for (const char* name : {"1.eml", "2.eml", "3.eml"}) WriteMail(name, Received(name));
    m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
        WriteBytes(MailFolder() / engine::kUploadMarkFileName, "[file]\r\nlastupload=3.eml\r\n");
        m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
    };
    m_engine->Execute_FileList();
    RunUntilIdle();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_EQ(StoredIn("passed"), 3u);
}

// A progress file that is no progress file (random bytes, a FIFO) stops the run before anything is sent, whether
// the listing or the upload meets it; it is named in the status text and left as it is.
TEST_F(ResumeIntegrity, AProgressFileThatIsNoneStopsTheRunWithNothingSent) {
    const std::string randomBytes("\x9a\x01\xff\x00\x7f\x13garbage", 13);
    const struct {
        const char* name;
        const char* file;
        bool fifo;
        bool damagedAfterTheListing;
        const char* prefix;
    } rows[] = {
        {"random bytes as the mark", engine::kUploadMarkFileName, false, false, "ファイル一覧 - "},
        {"random bytes as the skip list", engine::kSkipListFileName, false, false, "ファイル一覧 - "},
        {"a FIFO as the mark", engine::kUploadMarkFileName, true, false, "ファイル一覧 - "},
        {"the mark damaged once listed", engine::kUploadMarkFileName, false, true, "アップロード - "},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string box = "damaged" + std::to_string(++round);
        RenewEngine();
        UseMailbox(box);
        std::filesystem::remove_all(MailFolder());
        std::filesystem::create_directory(MailFolder());
        for (const char* name : {"1.eml", "2.eml"}) WriteMail(name, Received(name));
        const auto damaged = MailFolder() / row.file;
        const auto damage = [&] {
            if (row.fifo) {
                ASSERT_EQ(::mkfifo(damaged.c_str(), 0600), 0);
            } else {
                WriteBytes(damaged, randomBytes);
            }
        };
        if (!row.damagedAfterTheListing) damage();
        m_engine->OnFileList = [&](TWorkerThread&, TEmlFileList&) {
            if (row.damagedAfterTheListing) damage();
            m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
        };
        m_engine->Execute_FileList();
        RunUntilIdle();
        EXPECT_EQ(StoredIn(box), 0u);
        EXPECT_TRUE(HasStatus(row.prefix + ("\"" + damaged.string() + "\" を読み込めませんでした")));
        EXPECT_EQ(m_engine->LastProgressFileProblem().file, damaged);
        if (!row.fifo) {
            EXPECT_EQ(ReadBytes(damaged), randomBytes);
        }
    }
}

// A settings change while the list is read (another folder, finished files now deleted) does not reach the pass
// over that list: its records and finished-file actions stay with the folder it listed.
TEST_F(ResumeIntegrity, ASettingsChangeDuringTheListingLeavesTheUploadWithItsSource) {
    UseMailbox("source");
    WriteMail("1.eml", Received("1"));
    const auto other = m_folder / "other";
    std::filesystem::create_directory(other);
    WriteBytes(other / "1.eml", Received("another folder's"));
    m_engine->OnFileList = [&](TWorkerThread&, TEmlFileList&) {
        m_engine->SetDataFolder(other.string());
        m_engine->SetBackupType(3);
        m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
    };
    m_engine->Execute_FileList();
    RunUntilIdle();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_EQ(StoredIn("source"), 1u);
    EXPECT_EQ(MarkRecord().mark, "1.eml");
    EXPECT_FALSE(std::filesystem::exists(other / engine::kUploadMarkFileName));
    EXPECT_EQ(ReadBytes(other / "1.eml"), Received("another folder's")) << "never uploaded, so never deleted";
    EXPECT_TRUE(std::filesystem::exists(MailFolder() / "1.eml")) << "the listing had no finished-file action";
}

// While it lives, files this process writes may not grow beyond a few bytes: writing the progress fails as on a
// full disk (with EFBIG instead of ENOSPC), whoever runs the test.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_saved), 0);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_saved.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~ScopedFileSizeLimit() {
        (void)::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_signal)(int) = SIG_DFL;
};

// Progress that cannot be written stops the pass before anything is sent, and the history says why.
TEST_F(ResumeIntegrity, ProgressThatCannotBeWrittenStopsThePassWithTheReason) {
    UseMailbox("full");
    for (const char* name : {"1.eml", "2.eml"}) WriteMail(name, Received(name));
    {
        const ScopedFileSizeLimit limit(4);
        ListAndUpload();
    }
    EXPECT_EQ(StoredIn("full"), 0u);
    EXPECT_TRUE(HasStatus("IMAP4 - 処理情報を保存失敗"));
    EXPECT_TRUE(HasStatus("IMAP4 - the progress files in " + MailFolder().string() +
                          " could not be written: " + std::generic_category().message(EFBIG)));
}

// kill -9 leaves temporary files of atomic writes, partial backup copies and the engine's temporary folder; the
// next run removes what is ours and nothing else.
TEST_F(ResumeIntegrity, LeftoversOfADeadRunAreRemoved) {
    UseMailbox("debris");
    const TempFolder tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
    const auto backup = m_folder / "backup";
    std::filesystem::create_directory(backup);
    std::filesystem::create_directory(tmp / "postlift_20240101_000000000");
    tmp.Write("postlift_20240101_000000000/x.eml", "a dead run's download");
    std::filesystem::create_directory(tmp / "postlift_export");
    tmp.Write("postlift_export/mine.eml", "the user's own folder");
    const std::vector<std::filesystem::path> debris = {
        MailFolder() / "postlift.lst.tmpA1b2C3", MailFolder() / "postlift.skp.tmpZ9y8X7",
        m_folder / "postlift.ini.tmpQwErTy", backup / "old.eml.tmpAbCdEf"};
    const std::vector<std::filesystem::path> kept = {MailFolder() / "notes.tmpA1b2C3", backup / "report.txt.tmpAbCdEf"};
    for (const auto& path : debris) WriteBytes(path, "partial");
    for (const auto& path : kept) WriteBytes(path, "the user's");
    WriteMail("1.eml", Received("1"));

    RenewEngine();
    m_engine->SetLabelRcv("debris");
    m_engine->SetBackupType(1);
    m_engine->SetBackupFolder(backup.string());
    EXPECT_FALSE(std::filesystem::exists(tmp / "postlift_20240101_000000000"));
    EXPECT_TRUE(std::filesystem::exists(tmp / "postlift_export" / "mine.eml")) << "only names the engine gives";
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    for (const auto& path : debris) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(ReadBytes(backup / "1.eml"), Received("1"));
    const auto lockFiles = std::distance(std::filesystem::directory_iterator(platform::GetLockDirectory()),
                                         std::filesystem::directory_iterator());
    EXPECT_EQ(lockFiles, 0) << "lock files of finished work are gone";

    // A run killed while it backed up its last files leaves nothing to upload: the next run clears up all the same.
    for (const auto& path : debris) WriteBytes(path, "partial");
    m_uploadDone.reset();
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    for (const auto& path : debris) EXPECT_FALSE(std::filesystem::exists(path)) << path << ", nothing to upload";
    EXPECT_EQ(StoredIn("debris"), 1u);

    // A living engine's folder is no leftover, even for an engine whose lock folder is another.
    const TempFolder otherRuntime;
    auto otherEnvironment = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", otherRuntime.Path().string());
    engine::QueueDispatcher dispatcher;
    const TPostliftClass other(IniPath(), dispatcher);
    otherEnvironment.reset();
    RenewEngine();
    EXPECT_TRUE(std::filesystem::is_directory(other.TempDirectory()));
}

}  // namespace
}  // namespace postlift::test
