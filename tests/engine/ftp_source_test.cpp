// The listing pass over an FTP source, against real FTP servers in passive and active mode.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "engine/engine_fixture.h"
#include "engine/listing/file_list_thread.h"
#include "net/ftp_client.h"
#include "platform/unique_fd.h"
#include "support/ftp_server.h"
#include "support/server_availability.h"

namespace postlift::test {
namespace {

namespace fs = std::filesystem;
using net::FtpMode;

// The directory as an FTP client names it. The tests reach the same files on the local disk
// through m_server.ExportDir().
constexpr char kExportDir[] = "/private/docomo/mail/export";

// A mail wrapped in a vMessage envelope. Its headers start only after BEGIN:VBODY, so an item
// shows this subject only once the envelope has been taken off.
std::string VMessage(const std::string& subject) {
    return "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VENV\r\nBEGIN:VBODY\r\nFrom: a@example.jp\r\nSubject: " + subject +
           "\r\n\r\nbody\r\nEND:VBODY\r\nEND:VENV\r\nEND:VMSG\r\n";
}

// One test parameter. The list at INSTANTIATE_TEST_SUITE_P runs each FtpListing test once for each
// server and mode pair.
struct FtpSetup {
    FtpDaemon daemon;
    FtpMode mode;
};

// Builds the last part of the test name, such as VsftpdActive. GoogleTest accepts only letters,
// digits and underscores here, and each name must be unique.
std::string SetupName(const ::testing::TestParamInfo<FtpSetup>& info) {
    return std::string(info.param.daemon == FtpDaemon::Vsftpd ? "Vsftpd" : "Pyftpdlib") +
           (info.param.mode == FtpMode::Passive ? "Passive" : "Active");
}

// Runs the engine's listing against a server started for each test. SetUp stores settings that
// point at that server, Put fills its export folder, and RunListing runs one pass whose results
// end up in m_listed, m_totalFileCount, the status texts and the engine's EmlFileList.
class FtpListing : public ::testing::TestWithParam<FtpSetup>, public EngineHarness {
protected:
    void SetUp() override {
        FtpServerOptions options;
        options.daemon = GetParam().daemon;
        POSTLIFT_START_SERVER(m_server, options);
        m_options = options;
        // The server must be running by now, because Configure stores its port.
        Configure(options.password, kExportDir);
        // Called when the list is complete but before the downloads, so the names are recorded
        // even for files that later fail. The cast to a reference throws if another kind of thread
        // is the sender.
        m_recordList = [this](TWorkerThread& sender, TEmlFileList& list) {
            m_totalFileCount = dynamic_cast<TPostliftFileListThread&>(sender).TotalFileCount();
            for (const auto& item : list) m_listed.push_back(item->SrcFileName());
            if (m_onFileList) m_onFileList();
        };
        // A test that calls ResetEngine gets a new engine and has to attach m_recordList again,
        // which is why the callback is kept in a member.
        m_engine->OnFileList = m_recordList;
    }

    // The stored settings, as the settings dialog saves them.
    void Configure(const std::string& password, const std::string& directory) {
        m_engine->SetDataPlaceType(1);
        m_engine->SetFtpHost({"127.0.0.1", m_options.user, password, m_server.Port(), false});
        m_engine->SetFtpPassive(GetParam().mode == FtpMode::Passive);
        m_engine->SetFtpDirectory(directory);
        m_engine->SetIncludeSkipFile(true);
        ASSERT_TRUE(m_engine->SaveConfig(false));
    }

    void Put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(m_server.PutFile(name, bytes)) << m_server.LastError();
    }

    // Whether the pass ran to its end: one that did not is reported through OnEndOfCancelThrad.
    bool RunListing() {
        m_listed.clear();
        // The count grows over the life of the harness, so only its change during this pass tells
        // whether the pass was cut short.
        const int endedEarly = EndOfCancelCount();
        m_engine->Start_ListFile();
        RunPreparation();
        return EndOfCancelCount() == endedEarly;
    }

    bool HasStatus(const std::string& text) {
        const auto texts = StatusTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    FtpServer m_server;
    FtpServerOptions m_options;
    std::vector<std::string> m_listed;
    // Starts at a value no listing can report, so a callback that never ran cannot pass for an
    // empty folder.
    int32_t m_totalFileCount = -1;
    // Optional hook run at the end of m_recordList, for changing the server's files between the
    // listing and the downloads.
    std::function<void()> m_onFileList;
    TDoFileList m_recordList;
};

TEST_P(FtpListing, MarkAndSkipListChooseTheFilesAndEachIsDownloaded) {
    // Stored in reverse, so that the expected order cannot come from the order of creation.
    for (const char letter : std::string("gfedcba")) Put(std::string(1, letter) + ".vmg", VMessage({letter}));
    // The mark says that everything up to e.vmg is done, which leaves f.vmg and g.vmg. The skip
    // list brings back c.vmg, although it lies before the mark, when skipped files are included.
    Put("postlift.lst", "[file]\r\nlastupload=e.vmg\r\n");
    Put("postlift.skp", "c.vmg\r\n");
    fs::create_directory(m_server.ExportDir() / "z.vmg");  // a directory is neither listed nor counted

    for (const bool includeSkipFile : {true, false}) {
        SCOPED_TRACE(includeSkipFile);
        ResetEngine();  // and so a temporary folder of its own
        ASSERT_TRUE(m_engine->LoadConfig());
        m_engine->OnFileList = m_recordList;
        // Set after LoadConfig, because the stored setting is true and the second round needs
        // false.
        m_engine->SetIncludeSkipFile(includeSkipFile);
        EXPECT_TRUE(RunListing());
        const std::vector<std::string> expected = includeSkipFile ? std::vector<std::string>{"c.vmg", "f.vmg", "g.vmg"}
                                                                  : std::vector<std::string>{"f.vmg", "g.vmg"};
        EXPECT_EQ(m_listed, expected) << "in upload order, whatever the server's order";
        // Counts a.vmg to g.vmg before the mark is applied. The two progress files and the
        // directory are left out, so the status text reads 3/7 in the first round and 2/7 in the
        // second.
        EXPECT_EQ(m_totalFileCount, 7);
        EXPECT_TRUE(HasStatus("ファイル一覧(FTP) - 取得完了(" + std::to_string(expected.size()) + "/7)"));
        for (const auto& item : m_engine->EmlFileList()) {
            EXPECT_TRUE(item->Standby());
            EXPECT_TRUE(item->UploadFileIsTemp());
            // VMessage was given the letter of the file name as subject, so c.vmg must show the
            // subject "c".
            EXPECT_EQ(item->Subject(), item->SrcFileName().substr(0, 1)) << "downloaded, converted and parsed";
            EXPECT_TRUE(fs::exists(fs::path(m_engine->TempDirectory()) / item->SrcFileName()));
        }
    }
    EXPECT_EQ(m_engine->DataPlace(), "ftp://127.0.0.1:" + std::to_string(m_server.Port()) + kExportDir);
    // Only the second round can give this text: with c.vmg in the list, f.vmg is the second of
    // three files.
    EXPECT_TRUE(HasStatus("ファイル取得(FTP) - [1/2]\"f.vmg\" ダウンロード完了"));
}

TEST_P(FtpListing, FailuresEndThePassWithTheServersCode) {
    struct Case {
        const char* name;
        std::string password;
        std::string directory;
        std::string text;
    };
    // A refused login is answered with 530 and a directory that cannot be opened with 550. Each
    // case expects its own text, so a status left by the first cannot satisfy the second.
    const std::vector<Case> cases = {
        {"wrong password", "not the password", kExportDir, "ファイル一覧(FTP) - 接続できませんでした(CODE=530)"},
        {"missing directory", m_options.password, "/private/missing", "ファイル一覧(FTP) - エラー(CODE=550)"},
    };
    // With a file on the server, an empty list can only come from the failure.
    Put("a.eml", "Subject: a\r\n\r\nbody\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same engine serves both cases, so the second one has to put the right password back.
        Configure(c.password, c.directory);
        EXPECT_FALSE(RunListing());
        EXPECT_TRUE(HasStatus(c.text));
        EXPECT_TRUE(m_engine->EmlFileList().empty());
    }
    // Status texts are shown to the user, so the password that was tried must not appear in any of
    // them.
    for (const auto& text : StatusTexts()) EXPECT_EQ(text.find("not the password"), std::string::npos) << text;
}

TEST_P(FtpListing, MarkThatCannotBeDownloadedEndsThePass) {
    if (GetParam().daemon == FtpDaemon::Pyftpdlib) GTEST_SKIP() << "pyftpdlib reads every file as root";
    Put("a.eml", "Subject: a\r\n\r\nbody\r\n");
    Put("postlift.lst", "[file]\r\nlastupload=a.eml\r\n");
    // The file still shows up in the directory listing but cannot be opened, so the download of
    // the mark fails rather than the mark counting as absent.
    fs::permissions(m_server.ExportDir() / "postlift.lst", fs::perms::none);
    EXPECT_FALSE(RunListing());
    EXPECT_TRUE(HasStatus("ファイル一覧(FTP) - エラー(CODE=550)"));
    EXPECT_TRUE(m_engine->EmlFileList().empty()) << "without the mark every file would be uploaded again";
}

// The dialog handler gets the connection values by reference, edits them or sets cancel, and is
// asked again after each failed attempt. Each case scripts the answers and compares the whole
// sequence of visible status texts.
TEST_P(FtpListing, ConnectionDialogRetriesUntilConnectedOrCancelled) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;  // a password to try, or nothing: cancel
        std::vector<std::string> texts;                   // what stays on screen, history-only texts left out
    };
    const std::string good = m_options.password;
    const std::vector<Case> cases = {
        {"cancelled at once",
         {std::nullopt},
         {"ファイル一覧(FTP) - ホストへ接続中...", "ファイル一覧(FTP) - キャンセル", "処理を中断しました"}},
        {"wrong, then cancelled",
         {"wrong", std::nullopt},
         {"ファイル一覧(FTP) - ホストへ接続中...", "ファイル一覧(FTP) - 接続中...",
          "ファイル一覧(FTP) - 接続出来ませんでした", "ファイル一覧(FTP) - キャンセル", "処理を中断しました"}},
        {"wrong, then right",
         {"wrong", good},
         {"ファイル一覧(FTP) - ホストへ接続中...", "ファイル一覧(FTP) - 接続中...",
          "ファイル一覧(FTP) - 接続出来ませんでした", "ファイル一覧(FTP) - 接続中...", "ファイル一覧(FTP) - 接続完了",
          "ファイル一覧(FTP) - ディレクトリを開いています...", "ファイル一覧(FTP) - 取得しています...",
          "ファイル一覧(FTP) - 取得完了(1/1)"}},
    };
    // The stored password never works, so a connection can only come from an answer given in the
    // dialog.
    Configure("stored but wrong", kExportDir);
    Put("a.eml", "Subject: a\r\n\r\nbody\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngine();
        ASSERT_TRUE(m_engine->LoadConfig());
        std::vector<std::string> offered;
        std::size_t prompt = 0;
        m_engine->OnFtpConnectModal = [&](std::string& host, std::string& user, std::string& pass, int32_t& port,
                                          bool& passive, bool& cancel) {
            offered.push_back(pass);
            EXPECT_EQ(host, "127.0.0.1");
            EXPECT_EQ(user, m_options.user);
            EXPECT_EQ(port, m_server.Port());
            EXPECT_EQ(passive, GetParam().mode == FtpMode::Passive);
            // Using at() makes a prompt beyond the scripted answers throw. The later check of
            // prompt against the number of answers catches the opposite, an engine that asks too
            // seldom.
            const auto& answer = c.answers.at(prompt++);
            cancel = !answer;
            // On cancel the password stays as offered.
            if (answer) pass = *answer;
        };
        // Remembers where this pass starts, so that earlier statuses stay out of the comparison.
        const auto before = Statuses().size();
        m_engine->Start_ListFile();
        RunPreparation();
        std::vector<std::string> shown;
        const auto statuses = Statuses();
        for (auto status = statuses.begin() + static_cast<std::ptrdiff_t>(before); status != statuses.end(); ++status) {
            // A negative hideSec marks a text that goes to the history only.
            if (status->hideSec >= 0) shown.push_back(status->text);
        }
        EXPECT_EQ(shown, c.texts);
        EXPECT_EQ(prompt, c.answers.size());
        ASSERT_FALSE(offered.empty());
        EXPECT_EQ(offered.front(), "stored but wrong");
        if (offered.size() > 1) {
            EXPECT_EQ(offered[1], "wrong") << "the dialog comes back with the values just tried";
        }
        const bool connected = c.answers.back().has_value();
        EXPECT_EQ(m_engine->EmlFileList().size(), connected ? 1u : 0u);
        // Only values that led to a connection are kept: after "wrong, then cancelled" the
        // temporary host still holds the stored password, not "wrong".
        EXPECT_EQ(m_engine->FtpTempHost().Pass, connected ? good : "stored but wrong");
    }
    // What the dialog returned is used until the settings are loaded again, and never stored.
    ASSERT_TRUE(m_engine->LoadConfig());
    EXPECT_EQ(m_engine->FtpTempHost().Pass, "stored but wrong");
}

// A download error stops the downloads and ends the listing normally; the items it left are ready as not
// downloaded, so that no upload waits for them.
TEST_P(FtpListing, FileVanishingBeforeItsDownloadStopsTheDownloads) {
    for (const auto* name : {"1.eml", "2.eml", "3.eml"}) Put(name, "Subject: x\r\n\r\nbody\r\n");
    // Runs once the list is complete, so 2.eml is listed but gone when its download starts.
    m_onFileList = [this] { fs::remove(m_server.ExportDir() / "2.eml"); };
    EXPECT_TRUE(RunListing());
    EXPECT_EQ(m_listed, (std::vector<std::string>{"1.eml", "2.eml", "3.eml"}));
    EXPECT_TRUE(HasStatus("ファイル取得(FTP) - エラー(CODE=550)"));
    const auto& items = m_engine->EmlFileList();
    for (const auto& item : items) EXPECT_TRUE(item->Standby()) << item->SrcFileName();
    EXPECT_TRUE(items[0]->FetchError().empty());
    EXPECT_FALSE(items[1]->FetchError().empty());
    // 3.eml still exists on the server, but it carries an error too because the downloads stopped
    // at 2.eml.
    EXPECT_FALSE(items[2]->FetchError().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpListing,
                         ::testing::Values(FtpSetup{FtpDaemon::Pyftpdlib, FtpMode::Passive},
                                           FtpSetup{FtpDaemon::Pyftpdlib, FtpMode::Active},
                                           FtpSetup{FtpDaemon::Vsftpd, FtpMode::Passive},
                                           FtpSetup{FtpDaemon::Vsftpd, FtpMode::Active}),
                         SetupName);

// A loopback port that was free a moment ago: bound, then closed again.
int32_t UnusedPort() {
    // UniqueFd closes the socket on return, which frees the port for the caller.
    const platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still zero, which lets the system choose one. getsockname then writes
    // the chosen port back into address.
    if (::bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no free port";
        return 0;
    }
    return ntohs(address.sin_port);
}

// Nothing answers on the port, so there is no FTP reply to take a code from and the text shows 0.
// With place type 2 this also covers the fallback from a missing data folder to FTP, which FtpUse
// confirms.
TEST(FtpListingWithoutServer, UnreachableServerIsAnErrorWithoutCode) {
    EngineHarness harness;
    auto& engine = *harness.m_engine;
    engine.SetDataPlaceType(2);  // a data folder that does not exist: the FTP server
    engine.SetDataFolder((harness.m_folder / "missing").string());
    engine.SetFtpHost({"127.0.0.1", "user", "pass", UnusedPort(), false});
    ASSERT_TRUE(engine.SaveConfig(false));
    engine.Start_ListFile();
    harness.RunPreparation();
    EXPECT_TRUE(engine.FtpUse());
    const auto texts = harness.StatusTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ファイル一覧(FTP) - エラー(CODE=0)"), texts.end());
}

}  // namespace
// A stop ends a download under way within a second of libcurl's progress calls, not at its end (here some
// 100 s away): the item is left not downloaded, and the listing ends as stopped.
TEST(FtpListingStop, AStopEndsADownloadUnderWay) {
    FtpServer server;
    FtpServerOptions options;
    // At 20000 bytes a second, the 2,000,000 byte body takes about 100 seconds.
    options.slowDownloads = 20000;
    POSTLIFT_START_SERVER(server, options);
    ASSERT_TRUE(server.PutFile("big.eml", "Subject: big\r\n\r\n" + std::string(2'000'000, 'x') + "\r\n"));
    EngineHarness harness;
    auto& engine = *harness.m_engine;
    engine.SetDataPlaceType(1);
    engine.SetFtpHost({"127.0.0.1", options.user, options.password, server.Port(), false});
    engine.SetFtpPassive(true);
    engine.SetFtpDirectory(kExportDir);
    ASSERT_TRUE(engine.SaveConfig(false));
    ASSERT_TRUE(engine.LoadConfig());
    // Keeps the harness's own handler, which the next assignment replaces, so that statuses are
    // still recorded.
    const auto record = engine.OnInfoEvent;
    engine.OnInfoEvent = [&](TPostliftClass& sender, const std::string& text, int32_t hideSec) {
        record(sender, text, hideSec);
        // Both parts must match, so the stop comes while big.eml is being downloaded and not
        // during the listing before it.
        if (text.find("big.eml") != std::string::npos && text.find("ダウンロード中") != std::string::npos) {
            engine.Cancel(ThreadSelection::Preparation);
        }
    };
    engine.Start_ListFile();
    harness.RunPreparation();
    // Has to be an ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(engine.EmlFileList().size(), 1U);
    EXPECT_EQ(engine.EmlFileList().front()->FetchError(), "stopped on request");
}

}  // namespace postlift::test
