/*
 * Takes one engine through its settings and its lifetime. The settings tests write INI text and
 * read it back through the getters after LoadConfig, or set values and look at what SaveConfig
 * left in the file; a round trip needs a renewed engine in between, because the old one still
 * holds the values in memory. The later tests cover status texts posted by a worker and delivered
 * by a dispatcher loop, the temporary folder that goes with the engine, the name of the data
 * source, a cancel with nothing to stop, and the refusal of calls from a foreign thread.
 */
#include "engine/postlift_class.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "common/date_time.h"
#include "engine/core/queue_dispatcher.h"
#include "engine/engine_fixture.h"
#include "engine/settings_path.h"
#include "platform/ini_file.h"

namespace postlift::test {
namespace {

using Settings = EngineFixture;

TEST_F(Settings, AFileWithoutKeysGivesEveryDefault) {
    // The file exists and is readable but has only a foreign section, so the values below come
    // from missing keys, not from a missing file.
    m_folder.Write("postlift.ini", "[Other]\r\nx=1\r\n");
    ASSERT_TRUE(m_engine->LoadConfig());
    const auto& e = *m_engine;
    EXPECT_EQ(e.Imap4Host().Host, "imap.gmail.com");
    EXPECT_EQ(e.Imap4Host().Port, 993);
    EXPECT_EQ(e.Imap4Host().User, "@gmail.com");
    EXPECT_EQ(e.Imap4Host().Pass, "");
    EXPECT_EQ(e.LabelRcv(), "INBOX");
    EXPECT_EQ(e.LabelSnd(), "INBOX");
    EXPECT_EQ(e.Provider(), 0);
    EXPECT_EQ(e.RetryCount(), 3);
    EXPECT_FALSE(e.GmailContactUse());
    EXPECT_EQ(e.GmailContactMax(), 1000);
    EXPECT_EQ(e.Token(), "");
    EXPECT_EQ(e.DataPlaceType(), 0);
    EXPECT_EQ(e.DataFolder(), "");
    EXPECT_TRUE(e.IncludeSkipFile());
    EXPECT_EQ(e.FtpHost().Host, "");
    EXPECT_EQ(e.FtpHost().Port, 21);
    EXPECT_EQ(e.FtpHost().User, "anonymous");
    EXPECT_EQ(e.FtpHost().Pass, "");
    EXPECT_FALSE(e.FtpPassive());
    EXPECT_EQ(e.FtpDirectory(), "/private/docomo/mail/export");
    EXPECT_EQ(e.BackupType(), 0);
    EXPECT_EQ(e.BackupFolder(), "");
    EXPECT_FALSE(e.iModeConv());
    EXPECT_EQ(e.iModeAddress(), "@docomo.ne.jp");
    EXPECT_EQ(e.iModeDate(), EncodeDateTime(2010, 9, 1, 0, 0, 0, 0));
}

// One engine loads every row in turn, so a key that is absent or unreadable must go back to its
// default and not keep the value of an earlier row: "no retry" leaves 1, yet the later "abc" row
// expects 3.
TEST_F(Settings, ReadsNumbersBooleansAndDatesWithFallbacks) {
    struct Case {
        const char* name;
        const char* ini;
        // Each row brings its own check, so that one table can cover getters of different types.
        std::function<void(const TPostliftClass&)> check;
    };
    // Both 0x and $ mark hexadecimal: 0x10 is 16 and $1F is 31. $FF is 255 and is cut to 99, while
    // 0 is raised to 1. Any port above 65535 is out of range, so 70000 gives 21. Of the two odd
    // credentials, the short one is returned as written and the long one, which cannot be
    // deciphered, comes back empty instead of being used as a password.
    const std::vector<Case> cases = {
        {"hex retry count", "[EmlSend]\r\nRetryCount=0x10\r\n", [](auto& e) { EXPECT_EQ(e.RetryCount(), 16); }},
        {"dollar hex", "[EmlSend]\r\nRetryCount=$1F\r\n", [](auto& e) { EXPECT_EQ(e.RetryCount(), 31); }},
        // Numbers out of range: a count is held within it, a port or a choice takes its default.
        {"retry count over the range", "[EmlSend]\r\nRetryCount=$FF\r\n",
         [](auto& e) { EXPECT_EQ(e.RetryCount(), 99); }},
        {"no retry", "[EmlSend]\r\nRetryCount=0\r\n", [](auto& e) { EXPECT_EQ(e.RetryCount(), 1); }},
        {"port out of range", "[Ftp]\r\nPort=70000\r\n", [](auto& e) { EXPECT_EQ(e.FtpHost().Port, 21); }},
        {"unknown backup choice", "[Backup]\r\nBackupType=7\r\n", [](auto& e) { EXPECT_EQ(e.BackupType(), 0); }},
        // A file from before the services had presets is for the service its host is.
        {"host of another server", "[Imap4]\r\nHost=mail.example.jp\r\n", [](auto& e) { EXPECT_EQ(e.Provider(), 2); }},
        {"Gmail's host", "[Imap4]\r\nHost=IMAP.gmail.com\r\n", [](auto& e) { EXPECT_EQ(e.Provider(), 0); }},
        {"a chosen service", "[Imap4]\r\nHost=mail.example.jp\r\nProvider=1\r\n",
         [](auto& e) { EXPECT_EQ(e.Provider(), 1); }},
        // Port 143 has no TLS from the first byte: STARTTLS unless the file says otherwise.
        {"port 143", "[Imap4]\r\nPort=143\r\n", [](auto& e) { EXPECT_TRUE(e.Imap4Host().StartTls); }},
        {"port 143 without STARTTLS", "[Imap4]\r\nPort=143\r\nStartTls=0\r\n",
         [](auto& e) { EXPECT_FALSE(e.Imap4Host().StartTls); }},
        {"port 993", "[Imap4]\r\nPort=993\r\n", [](auto& e) { EXPECT_FALSE(e.Imap4Host().StartTls); }},
        {"no integer", "[EmlSend]\r\nRetryCount=abc\r\n", [](auto& e) { EXPECT_EQ(e.RetryCount(), 3); }},
        {"boolean 2", "[ContactList]\r\nEnabled=2\r\n", [](auto& e) { EXPECT_TRUE(e.GmailContactUse()); }},
        {"boolean 0", "[ContactList]\r\nEnabled=0\r\n", [](auto& e) { EXPECT_FALSE(e.GmailContactUse()); }},
        {"names without case", "[imap4]\r\nPORT=1993\r\n", [](auto& e) { EXPECT_EQ(e.Imap4Host().Port, 1993); }},
        {"date", "[iMode]\r\nDate=2011/02/03\r\n",
         [](auto& e) { EXPECT_EQ(e.iModeDate(), EncodeDateTime(2011, 2, 3, 0, 0, 0, 0)); }},
        {"unreadable date", "[iMode]\r\nDate=someday\r\n",
         [](auto& e) { EXPECT_EQ(e.iModeDate(), EncodeDateTime(2010, 9, 1, 0, 0, 0, 0)); }},
        {"short plain credential", "[Imap4]\r\nUser=me@example.jp\r\n",
         [](auto& e) { EXPECT_EQ(e.Imap4Host().User, "me@example.jp"); }},
        {"long credential of another machine", "[Imap4]\r\nPasswd=ABCDEFGHIJKLMNOPnotacontainer\r\n",
         [](auto& e) { EXPECT_EQ(e.Imap4Host().Pass, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_folder.Write("postlift.ini", c.ini);
        ASSERT_TRUE(m_engine->LoadConfig());
        c.check(*m_engine);
    }
}

// Each value checked after the reload differs from its default, so a key that was not written, or
// not read, shows up as a failure.
TEST_F(Settings, SavedValuesComeBackAndCredentialsAreEnciphered) {
    ASSERT_TRUE(m_engine->LoadConfig());
    m_engine->SetImap4Host({"imap.example.jp", "user@example.jp", "imap secret", 1993, false});
    m_engine->SetFtpHost({"ftp.example.jp", "ftpuser", "ftp secret", 2121, false});
    m_engine->SetFtpPassive(true);
    m_engine->SetFtpDirectory("/mail");
    m_engine->SetLabelRcv("受信");
    m_engine->SetLabelSnd("Sent");
    m_engine->SetRetryCount(5);
    m_engine->SetGmailContactUse(true);
    // Zero is a value of its own here and must not come back as the default of 1000.
    m_engine->SetGmailContactMax(0);
    m_engine->SetDataPlaceType(2);
    m_engine->SetDataFolder("/home/u/mail");
    m_engine->SetIncludeSkipFile(false);
    m_engine->SetBackupType(2);
    m_engine->SetBackupFolder("/home/u/backup");
    m_engine->SetiModeConv(true);
    m_engine->AssigniModeAddress("taro@docomo.ne.jp");
    m_engine->SetiModeDate(EncodeDateTime(2012, 12, 31, 0, 0, 0, 0));
    m_engine->SetToken("token-text");
    ASSERT_TRUE(m_engine->SaveConfig(false));

    // Reading through IniFile goes round the engine's deciphering and shows the values as they are
    // stored.
    const platform::IniFile ini(IniPath());
    // The FTP user is stored in plain text, unlike the four values below.
    EXPECT_EQ(ini.ReadString("Ftp", "User", ""), "ftpuser");
    for (const auto& [section, key, plain] :
         {std::tuple{"Imap4", "User", "user@example.jp"}, std::tuple{"Imap4", "Passwd", "imap secret"},
          std::tuple{"Ftp", "Passwd", "ftp secret"}, std::tuple{"iMode", "Address", "taro@docomo.ne.jp"}}) {
        const std::string stored = ini.ReadString(section, key, "");
        // The size check gives the next one its meaning: an empty value would not contain the
        // plain text either.
        EXPECT_GT(stored.size(), 16u) << key;
        EXPECT_EQ(stored.find(plain), std::string::npos) << key;
    }
    // Both passwords contain "secret", so this one search over the whole file also finds a copy
    // left under some other key.
    EXPECT_EQ(m_folder.Read("postlift.ini").find("secret"), std::string::npos);

    // Without a new engine the getters could answer from memory and prove nothing about the file.
    ResetEngine();
    ASSERT_TRUE(m_engine->LoadConfig());
    const auto& e = *m_engine;
    EXPECT_EQ(e.Imap4Host().Host, "imap.example.jp");
    EXPECT_EQ(e.Imap4Host().User, "user@example.jp");
    EXPECT_EQ(e.Imap4Host().Pass, "imap secret");
    EXPECT_EQ(e.Imap4Host().Port, 1993);
    EXPECT_EQ(e.FtpHost().Host, "ftp.example.jp");
    EXPECT_EQ(e.FtpHost().Pass, "ftp secret");
    EXPECT_EQ(e.FtpHost().Port, 2121);
    EXPECT_TRUE(e.FtpPassive());
    EXPECT_EQ(e.FtpDirectory(), "/mail");
    EXPECT_EQ(e.LabelRcv(), "受信");
    EXPECT_EQ(e.LabelSnd(), "Sent");
    EXPECT_EQ(e.RetryCount(), 5);
    EXPECT_TRUE(e.GmailContactUse());
    EXPECT_EQ(e.GmailContactMax(), 0);
    EXPECT_EQ(e.DataPlaceType(), 2);
    EXPECT_EQ(e.DataFolder(), "/home/u/mail");
    EXPECT_FALSE(e.IncludeSkipFile());
    EXPECT_EQ(e.BackupType(), 2);
    EXPECT_EQ(e.BackupFolder(), "/home/u/backup");
    EXPECT_TRUE(e.iModeConv());
    EXPECT_EQ(e.iModeAddress(), "taro@docomo.ne.jp");
    EXPECT_EQ(e.iModeDate(), EncodeDateTime(2012, 12, 31, 0, 0, 0, 0));
    EXPECT_EQ(e.Token(), "token-text");
}

TEST_F(Settings, EmptyPasswordIsWrittenAsAnEmptyValue) {
    ASSERT_TRUE(m_engine->LoadConfig());
    ASSERT_TRUE(m_engine->SaveConfig(false));
    const std::string text = m_folder.Read("postlift.ini");
    // The exact text also fixes the order of the keys and the CRLF line ends. An empty password
    // stays empty, so it cannot be mistaken for an enciphered one.
    EXPECT_NE(text.find("[Ftp]\r\nHost=\r\nPort=21\r\nUser=anonymous\r\nPasswd=\r\n"), std::string::npos) << text;
}

TEST_F(Settings, SavingTheTokenOnlyLeavesEveryOtherKey) {
    const std::string before = "; hand-written\r\n[Imap4]\r\nHost=imap.example.jp\r\n[ContactList]\r\nToken=old\r\n";
    m_folder.Write("postlift.ini", before);
    ASSERT_TRUE(m_engine->LoadConfig());
    // This change lives in memory only. If the token-only save wrote more than the token, the new
    // host or port 1 would appear in the file.
    m_engine->SetImap4Host({"changed.example.jp", "", "", 1, false});
    m_engine->SetToken("new");
    ASSERT_TRUE(m_engine->SaveConfig(true));
    // Comparing the whole file shows that the hand-written comment, the order of the sections and
    // the line ends survive as well.
    EXPECT_EQ(m_folder.Read("postlift.ini"),
              "; hand-written\r\n[Imap4]\r\nHost=imap.example.jp\r\n[ContactList]\r\nToken=new\r\n");
}

// A save is all or nothing: one value the file cannot hold leaves every other one as it was.
TEST_F(Settings, ASaveThatCannotBeStoredWholeChangesNothing) {
    const std::string before = "[Imap4]\r\nHost=imap.example.jp\r\n";
    m_folder.Write("postlift.ini", before);
    ASSERT_TRUE(m_engine->LoadConfig());
    // The new host could be stored by itself; it is here to show that it is held back together
    // with the bad value.
    m_engine->SetImap4Host({"changed.example.jp", "", "", 993, false});
    // A line feed would end the value's line in the file and turn "b" into a line of its own, so
    // the save has to refuse it.
    m_engine->SetFtpDirectory("/a\nb");
    EXPECT_FALSE(m_engine->SaveConfig(false));
    EXPECT_EQ(m_folder.Read("postlift.ini"), before);
}

TEST_F(Settings, UnreadableFileFailsToLoad) {
    // Permission bits do not stop root, so the load would succeed and the expectation below would
    // fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const auto path = m_folder.Write("postlift.ini", "[Imap4]\r\nPort=1\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_FALSE(m_engine->LoadConfig());
}

using EngineObject = EngineFixture;

// What workers post runs in order, also when a handler waits in a nested loop for what was posted after it (a
// dialog opened from an event), and when a handler destroys the engine: the rest is dropped, nothing is touched.
TEST_F(EngineObject, PostedWorkRunsInOrderAcrossNestedLoopsAndTheEnginesEnd) {
    // Declared before the engine, which is given a reference to it, and so destroyed after it.
    engine::QueueDispatcher dispatcher;
    auto engine = std::make_unique<TPostliftClass>(IniPath(), dispatcher);
    std::vector<std::string> seen;
    engine->OnInfoEvent = [&](TPostliftClass&, const std::string& text, int32_t) {
        seen.push_back(text);
        // "first" makes seen 1 long and waits here for 3. The nested loop delivers "second" and
        // then "third", whose handler destroys the engine while this call for "first" is still on
        // the stack; "fourth" is then never delivered.
        if (text == "first") dispatcher.RunUntil([&] { return seen.size() == 3; });
        if (text == "third") engine.reset();
    };
    std::thread worker([&] {
        for (const char* text : {"first", "second", "third", "fourth"}) {
            engine->WriteStatus(text, engine::StatusHide::HistoryOnly());
        }
    });
    // Joining before the loop runs puts all four texts in the queue first, and keeps the worker
    // from using the engine pointer while the handler resets it. It also shows that WriteStatus
    // does not wait for the handler.
    worker.join();
    dispatcher.RunUntil([&] { return engine == nullptr; });
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(EngineObject, EmptyPathSelectsTheDefaultSettingsFile) {
    engine::QueueDispatcher dispatcher;
    const TPostliftClass engine("", dispatcher);
    EXPECT_EQ(engine.IniFileName(), DefaultIniFileName());
    EXPECT_EQ(DefaultIniFileName().filename(), "postlift.ini");
    EXPECT_EQ(m_engine->IniFileName(), IniPath());
}

TEST_F(EngineObject, OwnsAPrivateTemporaryFolderUntilDestroyed) {
    const std::string folder = m_engine->TempDirectory();
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask leaves the permission bits alone: 0700 gives the owner full access and everybody
    // else none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A search with rfind from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_NE(std::filesystem::path(folder).filename().string().rfind("postlift_", 0), std::string::npos);

    // Two engines with the same settings file live side by side here, so the folder's name cannot
    // depend on that path alone.
    engine::QueueDispatcher dispatcher;
    const TPostliftClass second(IniPath(), dispatcher);
    EXPECT_NE(second.TempDirectory(), folder);

    // The folder must go even when it is not empty. The stream is a temporary, so the file is
    // written and closed before the engine stops.
    std::ofstream(std::filesystem::path(folder) / "download.eml") << "x";
    StopEngine();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The slash at the end of the folder is dropped. With FTP in use the name is built from host, port
// and directory, and since the file gives only the host, 21 and the directory are the defaults.
TEST_F(EngineObject, DataPlaceNamesTheSource) {
    m_folder.Write("postlift.ini", "[Ftp]\r\nHost=h\r\n[EmlFile]\r\nFolder=/home/u/mail/\r\n");
    ASSERT_TRUE(m_engine->LoadConfig());
    EXPECT_EQ(m_engine->DataPlace(), "/home/u/mail");
    m_engine->SetFtpUse(true);
    EXPECT_EQ(m_engine->DataPlace(), "ftp://h:21/private/docomo/mail/export");
}

TEST_F(EngineObject, CancelWithNothingRunningReturnsFalse) {
    EXPECT_FALSE(m_engine->Cancel(ThreadSelection::Both));
    EXPECT_FALSE(m_engine->Cancel(ThreadSelection::Upload));
}

// The engine's methods of the user-interface thread refuse any other, in Debug builds and in CI's optimised one.
TEST(EngineThreadChecks, AMethodOfTheOwnerThreadCalledElsewhereAborts) {
#if defined(POSTLIFT_THREAD_CHECKS) || !defined(NDEBUG)
    // In this style the child process runs the test again from its start instead of going on from
    // a bare fork, which is unreliable once a process has several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EngineHarness harness;
    // The harness is built on the test's own thread, which makes that one the owner. The second
    // thread starts inside the death statement, so the abort hits the child process, and its
    // message has to match the text as well.
    EXPECT_DEATH(std::thread([&] { (void)harness.m_engine->LoadConfig(); }).join(), "called on another thread");
#else
    GTEST_SKIP() << "this build leaves the thread-affinity checks out (configure with -DPOSTLIFT_THREAD_CHECKS=ON)";
#endif
}

}  // namespace
}  // namespace postlift::test
