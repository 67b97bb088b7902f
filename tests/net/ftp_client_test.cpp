/*
 * Runs FtpClient against FTP daemons on the loopback address and compares what the client reports
 * with what lies in the server's export folder on disk. A parameterised fixture starts a server,
 * logs in and changes to the export folder, and its tests repeat for each daemon and transfer
 * mode. The listing checks sit in one helper that two suites call with different server options.
 * Upload faults and a peer that never greets have tests outside the fixture. A server has to be
 * started before a login is built, because the port and the credentials come from it.
 */
#include "net/ftp_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ftp_server.h"
#include "support/server_availability.h"
#include "support/temp_folder.h"

namespace postlift::net {
namespace {

namespace fs = std::filesystem;
using test::FtpDaemon;
using test::FtpServer;
using test::FtpServerOptions;
using test::TempFolder;

// The export folder as an FTP session sees it. ExportDir() is the same folder on the local disk,
// so a test can act through one path and check through the other.
constexpr const char* kExport = "/private/docomo/mail/export";
// CR LF, a lone LF, NUL and high bytes: any text-mode conversion on the way shows.
const std::string kMail = std::string("Subject: a\r\n\r\nline\nbody\0\xFF\r\n", 27);

// Each server logs one such line per login.
std::size_t CountLogins(const FtpServer& server) {
    // Each daemon words a successful login in its own way, so the marker depends on the name the
    // server reports; any name but vsftpd gets the second wording.
    const std::string marker = server.ServerName() == "vsftpd" ? "] OK LOGIN:" : "logged in.";
    std::ifstream in(server.LogFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t count = 0;
    // The search resumes one byte after the last hit, so a log with two logins gives 2; an empty
    // or unreadable log gives 0.
    for (std::size_t at = 0; (at = text.find(marker, at)) != std::string::npos; ++at) ++count;
    return count;
}

// Places mail.eml, a 5 GiB big.eml (sparse: only the listed size matters), a name with a backslash and a folder,
// and lists them.
void ExpectListing(FtpServer& server, const FtpServerOptions& options, FtpMode mode) {
    ASSERT_TRUE(server.PutFile("mail.eml", kMail)) << server.LastError();
    ASSERT_TRUE(server.PutFile("bad\\name.eml", "x")) << server.LastError();
    ASSERT_TRUE(server.PutFile("big.eml", "")) << server.LastError();
    // Grows the empty file to 5 x 1024^3 = 5368709120 bytes, past the 32-bit limit of 4294967296.
    // A size cut to 32 bits would come back as 1073741824.
    fs::resize_file(server.ExportDir() / "big.eml", 5368709120ULL);
    fs::create_directory(server.ExportDir() / "sub");

    FtpClient client;
    ASSERT_TRUE(client.Connect({"127.0.0.1", server.Port(), options.user, options.password, mode}))
        << client.LastError();
    // MLSD is expected only from pyftpdlib with the option on. In the other cases the same entries
    // have to come out of LIST.
    EXPECT_EQ(client.HasMlsd(), options.daemon == FtpDaemon::Pyftpdlib && options.mlsd);
    ASSERT_TRUE(client.ChangeDir(kExport)) << client.LastError();
    std::vector<FtpEntry> entries;
    std::size_t dropped = 0;
    ASSERT_TRUE(client.List(entries, dropped)) << client.LastError();
    // The order of a listing is up to the server. Sorted by name it becomes big.eml, mail.eml,
    // sub, which the indexes below rely on.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // This has to be an ASSERT: the lines below read up to entries[2], which a shorter list does
    // not have.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "big.eml");
    EXPECT_EQ(entries[0].kind, FtpEntryKind::File);
    EXPECT_EQ(entries[0].size, 5368709120ULL);
    EXPECT_EQ(entries[1].name, "mail.eml");
    EXPECT_EQ(entries[1].size, kMail.size());
    EXPECT_EQ(entries[2].name, "sub");
    EXPECT_EQ(entries[2].kind, FtpEntryKind::Directory);
    EXPECT_EQ(dropped, 1u) << "the name with a backslash";
}

std::string ModeName(FtpMode mode) { return mode == FtpMode::Passive ? "Passive" : "Active"; }

// One server in one mode.
struct ServerCase {
    // Ends up in the test's name, where GoogleTest accepts only letters, digits and underscores
    // and wants each name once.
    const char* name;
    FtpDaemon daemon;
    FtpMode mode;
};

// CTest shows the parameter in each test's name.
void PrintTo(const ServerCase& server, std::ostream* out) { *out << server.name; }

// Holds one server, one client and a local scratch folder per test. Members are destroyed in
// reverse order, so the client goes before the server it talks to.
class FtpClientTest : public ::testing::TestWithParam<ServerCase> {
protected:
    // Leaves exactly mail.eml and sub in the export folder. The navigation test counts two entries
    // there, so a file added here changes its result.
    void StartServer() {
        m_options.daemon = GetParam().daemon;
        POSTLIFT_START_SERVER(m_server, m_options);
        m_export = m_server.ExportDir();
        ASSERT_TRUE(m_server.PutFile("mail.eml", kMail)) << m_server.LastError();
        fs::create_directory(m_export / "sub");
    }

    // An empty argument stands for the server's real password, so this helper cannot be used to
    // try an empty one.
    FtpLogin Login(std::string password = {}) const {
        return {"127.0.0.1", m_server.Port(), m_options.user, password.empty() ? m_options.password : password,
                GetParam().mode};
    }

    // Needs StartServer first, since Login reads the server's port. It leaves the session in the
    // export folder, where the bare file names in the tests resolve. It returns void because the
    // ASSERT macros need that.
    void ConnectToExport() {
        ASSERT_TRUE(m_client.Connect(Login())) << m_client.LastError();
        ASSERT_TRUE(m_client.ChangeDir(kExport)) << m_client.LastError();
    }

    FtpServer m_server;
    FtpServerOptions m_options;
    fs::path m_export;
    FtpClient m_client;
    TempFolder m_local;
};

TEST_P(FtpClientTest, NavigatesByAbsoluteAndRelativePathsInOneSession) {
    POSTLIFT_SET_UP(StartServer());
    ASSERT_TRUE(m_client.Connect(Login())) << m_client.LastError();
    EXPECT_TRUE(m_client.Connected());
    EXPECT_EQ(m_client.CurrentDir(), "/");

    ASSERT_TRUE(m_client.ChangeDir(kExport)) << m_client.LastError();
    EXPECT_EQ(m_client.CurrentDir(), kExport);
    ASSERT_TRUE(m_client.ChangeDirUp()) << m_client.LastError();
    EXPECT_EQ(m_client.CurrentDir(), "/private/docomo/mail");
    // From /private/docomo/mail this names export, stays there for the single dot, enters sub and
    // leaves it again. CurrentDir must then give the plain path without any dots.
    ASSERT_TRUE(m_client.ChangeDir("export/./sub/..")) << m_client.LastError();
    EXPECT_EQ(m_client.CurrentDir(), kExport);
    std::vector<FtpEntry> entries;
    std::size_t dropped = 0;
    ASSERT_TRUE(m_client.List(entries, dropped)) << m_client.LastError();
    EXPECT_EQ(entries.size(), 2u);  // mail.eml and sub: the export folder, not where the login started

    // Relative paths resolve against the current directory, not against the login directory.
    ASSERT_TRUE(m_client.ChangeDir("/")) << m_client.LastError();
    ASSERT_TRUE(m_client.ChangeDir("private/docomo/mail/export")) << m_client.LastError();
    EXPECT_EQ(m_client.CurrentDir(), kExport);

    // A client that opened a second control connection for some command would log in again and
    // push the count above 1.
    EXPECT_EQ(CountLogins(m_server), 1u) << "every command must reuse the first control connection";
}

TEST_P(FtpClientTest, WrongPasswordKeepsCode530AndNoPassword) {
    POSTLIFT_SET_UP(StartServer());
    const std::string wrong = "Wrong-Pa55word";
    EXPECT_FALSE(m_client.Connect(Login(wrong)));
    EXPECT_FALSE(m_client.Connected());
    EXPECT_EQ(m_client.LastReplyCode(), 530);
    EXPECT_FALSE(m_client.LastError().empty());
    EXPECT_EQ(m_client.LastError().find(wrong), std::string::npos);
    EXPECT_FALSE(m_client.ChangeDir(kExport)) << "a refused login leaves no session";
}

TEST_P(FtpClientTest, MissingDirectoryKeeps550AndTheSession) {
    POSTLIFT_SET_UP(StartServer());
    ConnectToExport();
    // A refused change must leave both the path and the session as they were. The listing at the
    // end shows that the control connection still carries commands.
    EXPECT_FALSE(m_client.ChangeDir("/private/nothing-here"));
    EXPECT_EQ(m_client.LastReplyCode(), 550);
    EXPECT_EQ(m_client.CurrentDir(), kExport);
    EXPECT_TRUE(m_client.Connected());
    std::vector<FtpEntry> entries;
    std::size_t dropped = 0;
    EXPECT_TRUE(m_client.List(entries, dropped)) << m_client.LastError();
}

// MLSD on pyftpdlib, LIST on vsftpd.
TEST_P(FtpClientTest, ListsWhatTheServerOffers) {
    // The fixture's own server and client stay unused here: ExpectListing fills a fresh server and
    // counts exactly three entries on it.
    FtpServer server;
    FtpServerOptions options;
    options.daemon = GetParam().daemon;
    POSTLIFT_START_SERVER(server, options);
    ExpectListing(server, options, GetParam().mode);
}

TEST_P(FtpClientTest, DownloadsBinaryAndReplacesOnlyWithACompleteFile) {
    POSTLIFT_SET_UP(StartServer());
    ConnectToExport();
    const fs::path local = m_local / "mail.eml";
    // The earlier content makes the replacement visible: "old" must give way to the server's
    // bytes.
    test::WriteBytes(local, "old");
    ASSERT_TRUE(m_client.Download("mail.eml", local)) << m_client.LastError();
    EXPECT_EQ(test::ReadBytes(local), kMail);

    EXPECT_FALSE(m_client.Download("missing.eml", local));
    EXPECT_EQ(m_client.LastReplyCode(), 550);
    EXPECT_EQ(test::ReadBytes(local), kMail) << "a failed download must not touch the local file";
    // The one entry is mail.eml itself; a leftover from either download would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_local.Path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

// Names travel as raw bytes: percent-encoded in the URL, unchanged in the listing.
TEST_P(FtpClientTest, ListsAndFetchesNamesAsRawBytes) {
    struct Row {
        const char* name;
        std::string file;
    };
    // Each name catches a different shortcut: a decoded %2F would become a slash, # and ? would
    // end the path of a URL, and the Shift_JIS name holds the byte 0x5B, which is "[" in ASCII.
    const std::vector<Row> rows = {
        {"spaces", "a  b .eml"},
        {"UTF-8", "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB.eml"},
        {"Shift_JIS", "\x83\x81\x81\x5B\x83\x8B.eml"},
        {"URL characters", "a%2F#?;b.eml"},
    };
    POSTLIFT_SET_UP(StartServer());
    // Each file holds its row's name as content, so fetching the wrong file is noticed as well.
    for (const Row& row : rows) ASSERT_TRUE(m_server.PutFile(row.file, row.name)) << m_server.LastError();
    ConnectToExport();
    std::vector<FtpEntry> entries;
    std::size_t dropped = 0;
    ASSERT_TRUE(m_client.List(entries, dropped)) << m_client.LastError();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const FtpEntry& e) { return e.name == row.file; }));
        ASSERT_TRUE(m_client.Download(row.file, m_local / "out.eml")) << m_client.LastError();
        EXPECT_EQ(test::ReadBytes(m_local / "out.eml"), row.name);
    }
}

TEST_P(FtpClientTest, UploadReplacesAndDeleteRemoves) {
    POSTLIFT_SET_UP(StartServer());
    ASSERT_TRUE(m_server.PutFile("progress.dat", "an older and longer content")) << m_server.LastError();
    ConnectToExport();
    const fs::path local = m_local.Write("progress.dat", kMail);
    ASSERT_TRUE(m_client.Upload(local, "progress.dat")) << m_client.LastError();
    EXPECT_EQ(test::ReadBytes(m_export / "progress.dat"), kMail);
    // A finished upload must leave nothing behind under the temporary name.
    EXPECT_FALSE(fs::exists(m_export / FtpClient::PartialUploadName("progress.dat")));

    ASSERT_TRUE(m_client.Delete("progress.dat")) << m_client.LastError();
    EXPECT_FALSE(fs::exists(m_export / "progress.dat"));
    // The second delete finds no file. The 550 is an answer like any other, so the session goes
    // on.
    EXPECT_FALSE(m_client.Delete("progress.dat"));
    EXPECT_EQ(m_client.LastReplyCode(), 550);
    EXPECT_TRUE(m_client.Connected());
}

TEST_P(FtpClientTest, RefusesUnsafeArgumentsBeforeSendingThem) {
    POSTLIFT_SET_UP(StartServer());
    ConnectToExport();
    const fs::path local = m_local.Write("x.eml", "x");
    // A path to the parent, a path into a subfolder, a line break followed by a second command,
    // and the empty name: each of the three calls has to refuse all four.
    for (const std::string name : {"../mail.eml", "sub/x.eml", "a\r\nDELE mail.eml", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_client.Download(name, m_local / "out.eml"));
        EXPECT_FALSE(m_client.Upload(local, name));
        EXPECT_FALSE(m_client.Delete(name));
    }
    EXPECT_FALSE(m_client.ChangeDir("sub\r\nDELE mail.eml"));
    // The session stands in the export folder, so a DELE that got through as a command line of its
    // own would have removed this file.
    EXPECT_TRUE(fs::exists(m_export / "mail.eml"));
    EXPECT_FALSE(fs::exists(m_local / "out.eml"));

    FtpClient other;
    FtpLogin login = Login();
    login.user += "\r\nDELE mail.eml";
    EXPECT_FALSE(other.Connect(login));
    EXPECT_EQ(other.LastError().find(login.password), std::string::npos);
}

// Each test of the fixture runs once per row, and the lambda appends the row's name, so a test
// name ends in "/Vsftpd_Active", for example.
INSTANTIATE_TEST_SUITE_P(Servers, FtpClientTest,
                         ::testing::Values(ServerCase{"Pyftpdlib_Passive", FtpDaemon::Pyftpdlib, FtpMode::Passive},
                                           ServerCase{"Pyftpdlib_Active", FtpDaemon::Pyftpdlib, FtpMode::Active},
                                           ServerCase{"Vsftpd_Passive", FtpDaemon::Vsftpd, FtpMode::Passive},
                                           ServerCase{"Vsftpd_Active", FtpDaemon::Vsftpd, FtpMode::Active}),
                         [](const auto& info) { return std::string(info.param.name); });

// Listings only pyftpdlib can give: LIST from a server without MLSD (the client must not send MLSD then), and
// the DOS/IIS style.
class FtpListingVariantTest : public ::testing::TestWithParam<FtpMode> {};

TEST_P(FtpListingVariantTest, ListsWithoutMlsdAndInDosStyle) {
    struct Variant {
        const char* name;
        bool dosList;
    };
    for (const Variant& variant : {Variant{"LIST", false}, Variant{"DOS LIST", true}}) {
        SCOPED_TRACE(variant.name);
        FtpServer server;
        FtpServerOptions options;
        // With MLSD off, ExpectListing requires HasMlsd() to be false and the same three entries
        // to come out of LIST text, in both styles.
        options.mlsd = false;
        options.dosList = variant.dosList;
        POSTLIFT_START_SERVER(server, options);
        ExpectListing(server, options, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FtpListingVariantTest, ::testing::Values(FtpMode::Passive, FtpMode::Active),
                         [](const auto& info) { return ModeName(info.param); });

// Servers that end the session at a STOR, as a client killed there leaves the file, that will not rename over a
// file, or that refuse the temporary name: the server's copy is never left empty or part-written, and a server
// that can take the file gets it.
TEST(FtpUploadFaultTest, ReplacesAFileOnlyWithAWholeOne) {
    struct Row {
        const char* name;
        bool cutUploads;
        bool renameOverFiles;
        bool refuseTmpNames;
        bool uploaded;
    };
    const std::string old = "the copy from the run before";
    // Only the cut session may make Upload fail, and then the old copy has to be intact. In the
    // other two rows the client must find another way to put the new content in place.
    for (const Row& row : {Row{"session cut at the STOR", true, true, false, false},
                           Row{"no rename over a file", false, false, false, true},
                           Row{"no temporary names", false, true, true, true}}) {
        SCOPED_TRACE(row.name);
        FtpServer server;
        FtpServerOptions options;
        options.cutUploads = row.cutUploads;
        options.renameOverFiles = row.renameOverFiles;
        options.refuseTmpNames = row.refuseTmpNames;
        POSTLIFT_START_SERVER(server, options);
        ASSERT_TRUE(server.PutFile("progress.dat", old)) << server.LastError();
        const TempFolder local;
        FtpClient client;
        ASSERT_TRUE(client.Connect({"127.0.0.1", server.Port(), options.user, options.password, FtpMode::Passive}))
            << client.LastError();
        ASSERT_TRUE(client.ChangeDir(kExport)) << client.LastError();

        EXPECT_EQ(client.Upload(local.Write("progress.dat", kMail), "progress.dat"), row.uploaded)
            << client.LastError();
        EXPECT_EQ(test::ReadBytes(server.ExportDir() / "progress.dat"), row.uploaded ? kMail : old);
        // Checked only after a success; for the cut session the test leaves open what lies under
        // the temporary name.
        if (row.uploaded) {
            EXPECT_FALSE(fs::exists(server.ExportDir() / FtpClient::PartialUploadName("progress.dat")));
        }
    }
}

// A peer that accepts the connection but never greets.
TEST(FtpClientTimeoutTest, SilentServerTimesOut) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The kernel completes the handshake for a listening socket by itself, so the client connects
    // and waits for a greeting although nothing here calls accept.
    ASSERT_EQ(::listen(listener, 1), 0);
    // The address was bound with port 0, which lets the system pick a free port; this call tells
    // which one.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    FtpClient client(std::chrono::milliseconds(1500));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connect({"127.0.0.1", ntohs(address.sin_port), "u", "p", FtpMode::Passive}));
    // The bound is far above the 1.5 s time-out, so a slow machine passes, while a client that
    // ignored its time-out would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(client.Connected());

    // A stop ends the wait at the next progress check, long before the read time-out.
    FtpClient stopped(std::chrono::hours(1));
    int asked = 0;
    // The first check answers false and the second true. With a read time-out of an hour, only the
    // stop can end this wait in reasonable time.
    stopped.SetStopCheck([&asked] { return ++asked > 1; });
    EXPECT_FALSE(stopped.Connect({"127.0.0.1", ntohs(address.sin_port), "u", "pass-word", FtpMode::Passive}));
    EXPECT_EQ(stopped.LastError(), "stopped on request");
    ::close(listener);
}

}  // namespace
}  // namespace postlift::net
