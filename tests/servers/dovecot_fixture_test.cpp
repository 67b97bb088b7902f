// The throwaway Dovecot and the independent IMAP client: what later integration tests rely on.

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/dovecot_server.h"
#include "support/dovecot_suite.h"
#include "support/imap_probe.h"
#include "support/server_availability.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

using namespace std::chrono_literals;

// A UTF-8 password: the inspector must log in with more than ASCII.
const DovecotUser kUser{"tester", "pässwörd"};

// CRLF line ends and a lone "." line: the stored bytes must be these exactly.
constexpr std::string_view kMessage =
    "From: Sender <sender@example.com>\r\n"
    "To: tester@example.com\r\n"
    "Subject: =?UTF-8?B?5pel5pys6Kqe?=\r\n"
    "Date: Tue, 03 Mar 2009 14:05:07 +0900\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "\r\n"
    "本文\r\n"
    ".\r\n";
// sha256sum of kMessage, computed apart from the inspector.
constexpr std::string_view kMessageSha256 = "b3ff48077025d63081a90cb9dcfe1590e841408e3583cb725aa5ebc9159589e7";

ImapAccount AccountOf(const DovecotServer& server, const DovecotUser& user, std::string serverName = {}) {
    return {server.Port(), server.CaFile(), user.name, user.password, std::move(serverName)};
}

DovecotOptions OptionsWithUser() {
    DovecotOptions options;
    options.users = {kUser};
    return options;
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Processes of a group that have not exited; a dead but unreaped one (zombie) does not count.
int LiveProcessesInGroup(pid_t group) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::ifstream in(entry.path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // "pid (name) state ppid pgrp ...": the name may hold anything, so parse after its last ')'.
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        int processGroup = 0;
        if (std::sscanf(stat.c_str() + nameEnd + 1, " %c %d %d", &state, &parent, &processGroup) == 3 && state != 'Z' &&
            processGroup == group) {
            ++count;
        }
    }
    return count;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The checks run against a server with and without LITERAL+: the option must change that and nothing else.
void ExpectLiteralPlus(const DovecotServer& server, bool announced) {
    ImapProbe inspector(AccountOf(server, kUser));
    ImapInspection inspection;
    ASSERT_TRUE(inspector.Inspect(false, inspection)) << inspector.LastFailure().message;

    EXPECT_EQ(Contains(inspection.greetingCapabilities, "LITERAL+"), announced);
    EXPECT_EQ(Contains(inspection.capabilities, "LITERAL+"), announced);
    // The list without LITERAL+ replaces Dovecot's own: nothing else a client relies on may go with it.
    for (const char* capability : {"IMAP4rev1", "AUTH=PLAIN", "AUTH=LOGIN"}) {
        EXPECT_TRUE(Contains(inspection.greetingCapabilities, capability)) << capability;
    }
    for (const char* capability : {"IMAP4rev1", "NAMESPACE", "UIDPLUS", "MULTIAPPEND"}) {
        EXPECT_TRUE(Contains(inspection.capabilities, capability)) << capability;
    }
}

void ExpectAppendReadsBackAsSent(DovecotServer& server) {
    // A nested Japanese name: created through doveadm in UTF-8, appended to and listed in modified UTF-7.
    const std::string mailbox = "送信済み/テスト";
    ASSERT_TRUE(server.CreateMailboxes(kUser.name, {mailbox})) << server.LastError();
    const TempFolder folder;
    const auto file = folder.Write("message.eml", kMessage);

    ImapProbe inspector(AccountOf(server, kUser));
    std::uint32_t uid = 0;
    ASSERT_TRUE(inspector.Append(mailbox, file, "03-Mar-2009 14:05:07 +0900", "\\Seen", uid))
        << inspector.LastFailure().message;
    ImapInspection inspection;
    ASSERT_TRUE(inspector.Inspect(true, inspection)) << inspector.LastFailure().message;

    const InspectedMailbox* box = inspection.Find(mailbox);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->messages.size(), 1U);
    const InspectedMessage& stored = box->messages.front();
    EXPECT_NE(uid, 0U);
    EXPECT_EQ(stored.uid, uid);
    // Dovecot keeps the instant and answers in its own zone (UTC here).
    EXPECT_EQ(stored.internalDate, "03-Mar-2009 05:05:07 +0000");
    EXPECT_EQ(stored.internalDateUtc, "2009-03-03T05:05:07Z");
    EXPECT_EQ(stored.flags, std::vector<std::string>{"\\Seen"});
    EXPECT_EQ(stored.size, kMessage.size());
    EXPECT_EQ(stored.bytes, kMessage);
    EXPECT_EQ(stored.sha256, kMessageSha256);
}

class DovecotLiteralPlusTest : public DovecotSuite<DovecotLiteralPlusTest> {
public:
    static DovecotOptions Options() { return OptionsWithUser(); }
};

class DovecotNoLiteralPlusTest : public DovecotSuite<DovecotNoLiteralPlusTest> {
public:
    static DovecotOptions Options() {
        DovecotOptions options = OptionsWithUser();
        options.literalPlus = false;
        return options;
    }
};

TEST_F(DovecotLiteralPlusTest, AnnouncesLiteralPlus) { ExpectLiteralPlus(Server(), true); }
TEST_F(DovecotNoLiteralPlusTest, DoesNotAnnounceLiteralPlus) { ExpectLiteralPlus(Server(), false); }
TEST_F(DovecotLiteralPlusTest, AppendedMessageReadsBackAsSent) { ExpectAppendReadsBackAsSent(Server()); }
TEST_F(DovecotNoLiteralPlusTest, AppendedMessageReadsBackAsSent) { ExpectAppendReadsBackAsSent(Server()); }

class DovecotLoginTest : public DovecotSuite<DovecotLoginTest> {
public:
    static DovecotOptions Options() {
        DovecotOptions options = OptionsWithUser();
        options.users.push_back({"other", "other-secret"});
        return options;
    }
};

TEST_F(DovecotLoginTest, AcceptsOnlyTheUsersOwnPassword) {
    struct Row {
        const char* name;
        std::string user;
        std::string password;
        InspectError expected;
    };
    const std::vector<Row> rows = {
        {"own password", kUser.name, kUser.password, InspectError::None},
        {"wrong password", kUser.name, "wrong", InspectError::Login},
        {"another user's password", kUser.name, "other-secret", InspectError::Login},
        {"empty password", kUser.name, "", InspectError::Login},
        {"unknown user", "stranger", kUser.password, InspectError::Login},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImapProbe inspector(AccountOf(Server(), {row.user, row.password}));
        ImapInspection inspection;
        EXPECT_EQ(inspector.Inspect(false, inspection), row.expected == InspectError::None);
        EXPECT_TRUE(inspector.LastFailure().error == row.expected) << inspector.LastFailure().message;
    }
}

TEST(DovecotCertificateTest, PresentsTheChosenCertificate) {
    struct Row {
        const char* name;
        DovecotCert cert;
        std::string serverName;  // what the client checks the certificate against; empty: 127.0.0.1
        InspectError expected;
        int verifyCode;
    };
    const std::vector<Row> rows = {
        {"wrong-host certificate checked for 127.0.0.1", DovecotCert::WrongHost, "", InspectError::Certificate,
         X509_V_ERR_IP_ADDRESS_MISMATCH},
        // Proves it is the test CA's certificate for wrong.example, not some other broken one.
        {"wrong-host certificate checked for its own name", DovecotCert::WrongHost, "wrong.example", InspectError::None,
         0},
        {"certificate from an unknown CA", DovecotCert::UnknownCa, "", InspectError::Certificate,
         X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DovecotOptions options = OptionsWithUser();
        options.cert = row.cert;
        DovecotServer server;
        POSTLIFT_START_SERVER(server, options);
        ImapProbe inspector(AccountOf(server, kUser, row.serverName));
        ImapInspection inspection;
        EXPECT_EQ(inspector.Inspect(false, inspection), row.expected == InspectError::None);
        EXPECT_TRUE(inspector.LastFailure().error == row.expected) << inspector.LastFailure().message;
        EXPECT_EQ(inspector.LastFailure().verifyCode, row.verifyCode);
    }
}

TEST(DovecotServerTest, LeavesNoProcessOrFileBehind) {
    pid_t master = 0;
    std::filesystem::path stateDir;
    {
        DovecotServer server;
        POSTLIFT_START_SERVER(server, OptionsWithUser());
        master = server.MasterPid();
        stateDir = server.LogFile().parent_path();
        // The master leads a group with its helpers (log, config, auth, ...): all must go with it.
        EXPECT_GT(LiveProcessesInGroup(master), 1);
        EXPECT_TRUE(std::filesystem::exists(stateDir));
    }
    EXPECT_EQ(LiveProcessesInGroup(master), 0);
    EXPECT_FALSE(std::filesystem::exists(stateDir));
}

TEST(DovecotServerTest, StopsWhenItsOwnerDies) {
    // Stands in for a test process that crashes before its fixture can stop the server.
    const pid_t owner = ::fork();
    if (owner == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(owner, 0);
    DovecotOptions options = OptionsWithUser();
    options.ownerPid = owner;
    DovecotServer server;
    const bool started = server.Start(options);
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    if (!started && server.Unavailable() && !ServersRequired()) GTEST_SKIP() << server.LastError();
    ASSERT_TRUE(started) << server.LastError();

    EXPECT_TRUE(WaitUntil([&] { return LiveProcessesInGroup(server.MasterPid()) == 0; }, 20s));
}

}  // namespace
}  // namespace postlift::test
