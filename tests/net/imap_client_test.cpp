/*
 * Drives ImapClient over a real socket against a scripted server that compares each client line
 * with the script. A test builds a script, starts server, stream and client through the fixture,
 * calls the client, and then closes the stream so that the server can report mismatches and the
 * bytes it received. Command tags count up from A1 in each session, which is why the scripts can
 * spell them out. Tables of rows cover the greeting, login, SASL, LIST, APPEND and FETCH. Later
 * tests cover broken servers, time-outs, stop requests and commands sent ahead of their answers.
 */
#include "net/imap_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "net/fake_imap_server.h"
#include "net/socket_stream.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using postlift::net::ImapClient;
using postlift::net::ImapStatus;
using postlift::net::SaslMechanism;
using postlift::net::SocketStream;
using postlift::net::TransferProgress;
using postlift::test::Drop;
using postlift::test::Expect;
using postlift::test::ExpectBytes;
using postlift::test::FakeImapServer;
using postlift::test::ScriptStep;
using postlift::test::Send;
using postlift::test::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Script = std::vector<ScriptStep>;

// Both greetings carry the capabilities, so the client need not ask for them and the first command
// of a test gets the tag A1.
const ScriptStep kGreetingLiteralPlus = Send("* OK [CAPABILITY IMAP4rev1 SASL-IR LITERAL+] ready");
const ScriptStep kGreetingPlain = Send("* OK [CAPABILITY IMAP4rev1] ready");

// Joins scripts, so that rows can share a greeting.
Script operator+(Script first, const Script& second) {
    // The first script arrives by value, so a script shared between rows is not changed by the
    // joining.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The client over plain TCP against a scripted server; every test ends with Finish() to see the bytes.
class ImapClientTest : public ::testing::Test {
protected:
    // The server comes first because its port is known only once it exists. Tests with rows call
    // this again for each row, which replaces all three objects and starts the tags at A1 again.
    void Start(Script script) {
        m_server = std::make_unique<FakeImapServer>(std::move(script));
        m_stream = std::make_unique<SocketStream>();
        // A script that has run out leaves the server silent. This limit turns such a wait into a
        // failed call instead of a hanging test.
        m_stream->SetReadTimeout(5s);
        ASSERT_TRUE(m_stream->Connect("127.0.0.1", m_server->Port())) << m_stream->LastError();
        m_client = std::make_unique<ImapClient>(*m_stream);
    }

    // Starts with the greeting (the script's first step) already read.
    void StartGreeted(Script script) {
        // An ASSERT that fails inside Start only leaves Start. Without this check the next line
        // would use a client that was not created for this script.
        ASSERT_NO_FATAL_FAILURE(Start(std::move(script)));
        ASSERT_EQ(m_client->ReadGreeting(), ImapStatus::Ok) << m_client->LastError();
    }

    // Closes the client's side, checks that the server's script ran as written and returns every byte the
    // client sent.
    std::string Finish() {
        // The stream has to close before the server's Finish: after its last step the server keeps
        // reading until the client closes.
        m_stream->Close();
        EXPECT_THAT(m_server->Finish(), IsEmpty());
        return m_server->Received();
    }

    // Destroyed in reverse order: the client before the stream it works on, and the stream before
    // the server that waits for the connection to end.
    TempFolder m_folder;
    std::unique_ptr<FakeImapServer> m_server;
    std::unique_ptr<SocketStream> m_stream;
    std::unique_ptr<ImapClient> m_client;
};

// Here code is what LastReplyCode() gives; it stays empty when no readable reply came at all.
struct GreetingRow {
    const char* name;
    Script script;
    ImapStatus status;
    std::string code;
    bool literalPlus;
    bool preauthenticated;
};

TEST_F(ImapClientTest, Greeting) {
    // A greeting without capabilities makes the client ask for them, which uses up the tag A1. A
    // greeting that is not IMAP and a connection dropped at once both count as Disconnected, but
    // only BYE leaves a reply code.
    const GreetingRow rows[] = {
        {"capabilities in the greeting", {kGreetingLiteralPlus}, ImapStatus::Ok, "OK", true, false},
        {"capabilities asked for",
         {Send("* OK ready"), Expect("A1 CAPABILITY"), Send("* CAPABILITY IMAP4rev1 LITERAL+"), Send("A1 OK done")},
         ImapStatus::Ok,
         "OK",
         true,
         false},
        {"preauthenticated",
         {Send("* PREAUTH [CAPABILITY IMAP4rev1] welcome")},
         ImapStatus::Ok,
         "PREAUTH",
         false,
         true},
        {"BYE", {Send("* BYE too many connections")}, ImapStatus::Disconnected, "BYE", false, false},
        {"not IMAP", {Send("SSH-2.0-OpenSSH_9.2")}, ImapStatus::Disconnected, "", false, false},
        {"empty line", {Send("")}, ImapStatus::Disconnected, "", false, false},
        {"dropped", {Drop()}, ImapStatus::Disconnected, "", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Start(row.script));
        EXPECT_EQ(m_client->ReadGreeting(), row.status) << m_client->LastError();
        EXPECT_EQ(m_client->LastReplyCode(), row.code);
        // The greeting writes LITERAL+ in capitals, so this also checks that the look-up ignores
        // case.
        EXPECT_EQ(m_client->HasCapability("literal+"), row.literalPlus);
        EXPECT_EQ(m_client->Preauthenticated(), row.preauthenticated);
        if (row.status == ImapStatus::Disconnected) {
            EXPECT_FALSE(m_client->LastError().empty());
        }
        (void)Finish();
    }
}

// Here user and password are the raw values as a caller passes them, while the script holds their
// quoted or literal form on the wire.
struct LoginRow {
    const char* name;
    std::string user;
    std::string password;
    Script script;
    ImapStatus status;
    std::string code;
};

TEST_F(ImapClientTest, Login) {
    // Plain ASCII goes in quotes with a backslash before each quote and backslash. Other text goes
    // as a literal whose length counts bytes: "pässwort" has eight letters but nine bytes in
    // UTF-8, so {9}, and "jöe" gives {4}. Without LITERAL+ the client waits for the "+" before
    // each literal. A line break or a NUL fits neither form here and is refused before anything
    // goes out, so the reply code is still the greeting's OK.
    const LoginRow rows[] = {
        {"quoted, with escapes, capabilities in the reply",
         "jo\"e",
         "p\\w",
         {kGreetingPlain, Expect(R"(A1 LOGIN "jo\"e" "p\\w")"), Send("A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in")},
         ImapStatus::Ok,
         "OK"},
        {"refused",
         "joe",
         "wrong",
         {kGreetingPlain, Expect(R"(A1 LOGIN "joe" "wrong")"),
          Send("A1 NO [AUTHENTICATIONFAILED] Authentication failed.")},
         ImapStatus::No,
         "NO"},
        {"no capabilities in the reply: asked after login",
         "joe",
         "secret",
         {kGreetingPlain, Expect(R"(A1 LOGIN "joe" "secret")"), Send("A1 OK Logged in"), Expect("A2 CAPABILITY"),
          Send("* CAPABILITY IMAP4rev1 MOVE"), Send("A2 OK done")},
         ImapStatus::Ok,
         "OK"},
        {"non-ASCII password as a literal, waiting for +",
         "joe",
         "pässwort",
         {kGreetingPlain, Expect(R"(A1 LOGIN "joe" {9})"), Send("+ go on"), Expect("pässwort"),
          Send("A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in")},
         ImapStatus::Ok,
         "OK"},
        {"non-ASCII password as a literal, LITERAL+",
         "joe",
         "pässwort",
         {kGreetingLiteralPlus, Expect(R"(A1 LOGIN "joe" {9+})"), Expect("pässwort"),
          Send("A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in")},
         ImapStatus::Ok,
         "OK"},
        {"refused before the literal: the password is not sent",
         "jöe",
         "pässwort",
         {kGreetingPlain, Expect("A1 LOGIN {4}"), Send("A1 BAD no literals here")},
         ImapStatus::Bad,
         "BAD"},
        {"line break in the user name",
         "joe\r\nA2 DELETE INBOX",
         "secret",
         {kGreetingPlain},
         ImapStatus::Invalid,
         "OK"},
        {"NUL in the password", "joe", std::string("se\0cret", 7), {kGreetingPlain}, ImapStatus::Invalid, "OK"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted(row.script));
        EXPECT_EQ(m_client->Login(row.user, row.password), row.status) << m_client->LastError();
        EXPECT_EQ(m_client->LastReplyCode(), row.code);
        // Neither greeting lists MOVE, so it can only come from after the login: from the reply
        // itself, or from the CAPABILITY command the client adds when the reply brings none.
        EXPECT_EQ(m_client->HasCapability("MOVE"), row.status == ImapStatus::Ok);
        const std::string sent = Finish();
        if (row.status == ImapStatus::Invalid) {
            EXPECT_EQ(sent, "") << "nothing sent";
        }
        // In this row the server refuses at the user name's literal, so the client must stop
        // before the password. In the row with the answer NO the password has already gone out,
        // which is why the check is limited to BAD.
        if (row.status == ImapStatus::Bad) {
            EXPECT_THAT(sent, Not(HasSubstr(row.password)));
        }
    }
}

TEST_F(ImapClientTest, LoginNoKeepsTheServersText) {
    ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingPlain, Expect(R"(A1 LOGIN "joe" "wrong")"),
                                          Send("A1 NO [AUTHENTICATIONFAILED] Authentication failed.")}));
    EXPECT_EQ(m_client->Login("joe", "wrong"), ImapStatus::No);
    // The tag, the status and the bracketed code are taken off; only the text for people remains.
    EXPECT_EQ(m_client->LastReplyText(), "Authentication failed.");
    EXPECT_THAT(m_client->LastError(), Not(HasSubstr("wrong")));
    (void)Finish();
}

// Answers from a list and records the challenges it saw, as XOAUTH2 or PLAIN would.
class ScriptedMechanism : public SaslMechanism {
public:
    ScriptedMechanism(std::string name, std::optional<std::string> initial, std::vector<std::string> answers)
        : m_name(std::move(name)), m_initial(std::move(initial)), m_answers(std::move(answers)) {}

    std::string Name() const override { return m_name; }
    // Without an initial value it returns false and leaves the response untouched, so the client
    // has to wait for a challenge first.
    bool InitialResponse(std::string& response) override {
        if (m_initial) response = *m_initial;
        return m_initial.has_value();
    }
    // Challenge number n gets answer number n. With one answer in the list, the first challenge is
    // answered and a second returns false, which tells the client to cancel the exchange.
    bool Answer(const std::string& challenge, std::string& response) override {
        // Recorded before the check below, so a challenge that gets no answer still shows up in
        // Challenges().
        m_challenges.push_back(challenge);
        if (m_challenges.size() > m_answers.size()) return false;
        response = m_answers[m_challenges.size() - 1];
        return true;
    }
    [[nodiscard]] const std::vector<std::string>& Challenges() const { return m_challenges; }

private:
    std::string m_name;
    std::optional<std::string> m_initial;
    std::vector<std::string> m_answers;
    std::vector<std::string> m_challenges;
};

// The mechanism records its challenges while it runs, so each row needs its own, and the rows
// cannot be const.
struct AuthenticateRow {
    const char* name;
    ScriptedMechanism mechanism;
    Script script;
    ImapStatus status;
    std::vector<std::string> challenges;
};

TEST_F(ImapClientTest, Authenticate) {
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // "a" of "auth" would become part of the escape.
    const std::string xoauth2 = std::string(
        "user=joe\x01"
        "auth=Bearer tok\x01\x01");
    // The length is given because the text starts with a NUL; without it the string would be
    // empty.
    const std::string plain = std::string("\0joe\0secret", 11);
    // A bare "+ " from the server is an empty challenge, so the mechanism sees "". When an initial
    // response exists, the first "+" only asks for it and does not reach the mechanism, so that
    // list stays empty. A "*" cancels the exchange. The client then still reads the tagged reply,
    // so the status is the server's BAD. A challenge that is not base64 is cancelled without
    // asking the mechanism.
    AuthenticateRow rows[] = {
        {"XOAUTH2 accepted",
         ScriptedMechanism("XOAUTH2", std::nullopt, {xoauth2}),
         {kGreetingLiteralPlus, Expect("A1 AUTHENTICATE XOAUTH2"), Send("+ "),
          Expect("dXNlcj1qb2UBYXV0aD1CZWFyZXIgdG9rAQE="), Send("A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in")},
         ImapStatus::Ok,
         {""}},
        {"XOAUTH2 refused: the mechanism sees the JSON and answers an empty line",
         ScriptedMechanism("XOAUTH2", std::nullopt, {xoauth2, ""}),
         {kGreetingLiteralPlus, Expect("A1 AUTHENTICATE XOAUTH2"), Send("+ "),
          Expect("dXNlcj1qb2UBYXV0aD1CZWFyZXIgdG9rAQE="),
          Send("+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIiwic2NvcGUiOiJtYWlsIn0="), Expect(""),
          Send("A1 NO [AUTHENTICATIONFAILED] Authentication failed.")},
         ImapStatus::No,
         {"", R"({"status":"401","schemes":"bearer","scope":"mail"})"}},
        {"initial response with the command (SASL-IR)",
         ScriptedMechanism("PLAIN", plain, {}),
         {kGreetingLiteralPlus, Expect("A1 AUTHENTICATE PLAIN AGpvZQBzZWNyZXQ="),
          Send("A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in")},
         ImapStatus::Ok,
         {}},
        {"initial response after the first + (no SASL-IR)",
         ScriptedMechanism("PLAIN", plain, {}),
         {kGreetingPlain, Expect("A1 AUTHENTICATE PLAIN"), Send("+ "), Expect("AGpvZQBzZWNyZXQ="),
          Send("A1 OK [CAPABILITY IMAP4rev1 MOVE] Logged in")},
         ImapStatus::Ok,
         {}},
        {"the mechanism gives up: the exchange is cancelled",
         ScriptedMechanism("XOAUTH2", std::nullopt, {}),
         {kGreetingPlain, Expect("A1 AUTHENTICATE XOAUTH2"), Send("+ "), Expect("*"),
          Send("A1 BAD AUTHENTICATE cancelled")},
         ImapStatus::Bad,
         {""}},
        {"challenge that is no base64: cancelled",
         ScriptedMechanism("XOAUTH2", std::nullopt, {xoauth2}),
         {kGreetingPlain, Expect("A1 AUTHENTICATE XOAUTH2"), Send("+ !!!"), Expect("*"),
          Send("A1 BAD AUTHENTICATE cancelled")},
         ImapStatus::Bad,
         {}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted(row.script));
        EXPECT_EQ(m_client->Authenticate(row.mechanism), row.status) << m_client->LastError();
        EXPECT_EQ(row.mechanism.Challenges(), row.challenges);
        EXPECT_EQ(m_client->HasCapability("MOVE"), row.status == ImapStatus::Ok);
        (void)Finish();
    }
}

TEST_F(ImapClientTest, ListReadsEveryNameInServerOrder) {
    ASSERT_NO_FATAL_FAILURE(StartGreeted({
        kGreetingPlain,
        Expect(R"(A1 LIST "" *)"),
        Send(R"(* LIST (\HasNoChildren) "/" INBOX)"),
        Send(R"(* LIST (\Noselect \HasChildren) "/" "Work Items")"),
        Send(R"(* LIST (\HasNoChildren) NIL Flat)"),
        Send(R"(* LIST (\HasNoChildren) "/" {8})"),
        Send("Work/Old"),  // the literal, then the (empty) rest of the line
        Send(R"(* LIST (\HasNoChildren) "/")"),
        Send("* STATUS INBOX (MESSAGES 3)"),
        Send(R"(* LIST (\HasNoChildren) "/" "Work Items/&ZeVnLIqe-")"),
        Send("A1 OK List completed."),
    }));
    // The old content shows that List replaces the vector rather than adding to it.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(m_client->List(names), ImapStatus::Ok) << m_client->LastError();
    // The five names arrive as an atom, a quoted string, an atom with a NIL delimiter, a literal
    // and modified UTF-7, which comes back as UTF-8. The LIST line without a name and the STATUS
    // line between them add nothing and do not end the command.
    EXPECT_THAT(names, ElementsAre("INBOX", "Work Items", "Flat", "Work/Old", "Work Items/日本語"));
    // One line in the middle gives NIL as its delimiter; the slash of the others must still be
    // what the client reports.
    EXPECT_EQ(m_client->Delimiter(), "/");
    (void)Finish();
}

TEST_F(ImapClientTest, ListRefusedLeavesNoNames) {
    // INBOX arrives before the refusal. It must not be handed out, since a partial list would look
    // like a full one.
    ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingPlain, Expect(R"(A1 LIST "" *)"), Send(R"(* LIST () "/" INBOX)"),
                                          Send("A1 NO [UNAVAILABLE] try later")}));
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(m_client->List(names), ImapStatus::No);
    EXPECT_THAT(names, IsEmpty());
    EXPECT_EQ(m_client->LastReplyCode(), "NO");
    (void)Finish();
}

// A message with a line holding a single "." (which must not end anything in IMAP) and a CR LF end.
const std::string kMessage = "Subject: dot\r\n\r\nbefore\r\n.\r\nafter\r\n";
// Must stay below kMessage: objects in one source file are initialised in the order they are
// defined. The message is 34 bytes long, so the literals announce 34.
const std::string kSize = std::to_string(kMessage.size());

// Records the progress callbacks as text.
struct ProgressLog {
    // The callbacks hold a pointer to this object, so it has to stay in place until the transfer
    // is over.
    TransferProgress Callbacks() {
        return {[this](std::int64_t total) { entries.push_back("begin " + std::to_string(total)); },
                [this](std::int64_t done) { entries.push_back("progress " + std::to_string(done)); },
                [this] { entries.emplace_back("end"); }};
    }
    std::vector<std::string> entries;
};

// The line is written out once more next to the script because the test compares the whole byte
// stream with it, CR LF included.
struct AppendRow {
    const char* name;
    std::string date;
    Script script;
    std::string line;  // what the client must send before the message
};

TEST_F(ImapClientTest, AppendSendsTheExactLineAndTheWholeFile) {
    // With a date the command also carries an empty flag list; without one, both are left out. The
    // mailbox name goes out in modified UTF-7. After the 34 bytes of the message comes one more CR
    // LF that ends the command, which the script takes as an empty line.
    const AppendRow rows[] = {
        {"LITERAL+ with a date",
         "03-Mar-2009 14:05:07 +0900",
         {kGreetingLiteralPlus,
          Expect("A1 APPEND \"Work Items/&ZeVnLIqe-\" () \"03-Mar-2009 14:05:07 +0900\" {" + kSize + "+}"),
          ExpectBytes(kMessage.size()), Expect(""), Send("A1 OK [APPENDUID 1 1] Append completed.")},
         "A1 APPEND \"Work Items/&ZeVnLIqe-\" () \"03-Mar-2009 14:05:07 +0900\" {" + kSize + "+}\r\n"},
        {"LITERAL+ without a date",
         "",
         {kGreetingLiteralPlus, Expect("A1 APPEND \"Work Items/&ZeVnLIqe-\" {" + kSize + "+}"),
          ExpectBytes(kMessage.size()), Expect(""), Send("A1 OK Append completed.")},
         "A1 APPEND \"Work Items/&ZeVnLIqe-\" {" + kSize + "+}\r\n"},
        {"waits for + without LITERAL+, space-padded day",
         " 3-Mar-2009 14:05:07 -0130",
         {kGreetingPlain,
          Expect("A1 APPEND \"Work Items/&ZeVnLIqe-\" () \" 3-Mar-2009 14:05:07 -0130\" {" + kSize + "}"), Send("+ OK"),
          ExpectBytes(kMessage.size()), Expect(""), Send("A1 OK Append completed.")},
         "A1 APPEND \"Work Items/&ZeVnLIqe-\" () \" 3-Mar-2009 14:05:07 -0130\" {" + kSize + "}\r\n"},
    };
    const auto file = m_folder.Write("message.eml", kMessage);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted(row.script));
        ProgressLog progress;
        EXPECT_EQ(m_client->Append("Work Items/日本語", row.date, file, progress.Callbacks()), ImapStatus::Ok)
            << m_client->LastError();
        EXPECT_EQ(m_client->LastReplyCode(), "OK");
        // The command line, the message byte for byte and the closing CR LF, with nothing before,
        // between or after them.
        EXPECT_EQ(Finish(), row.line + kMessage + "\r\n");
        EXPECT_THAT(m_server->Blocks(), ElementsAre(kMessage));
        // A message this small goes out in one piece, so there is a single progress call, and it
        // already carries the full size.
        EXPECT_THAT(progress.entries, ElementsAre("begin " + kSize, "progress " + kSize, "end"));
    }
}

// IMAP lines end in CR LF: a file with bare LFs goes with a CR before each, in a literal that much longer, and
// the file stays as it is.
TEST_F(ImapClientTest, AppendSendsBareLineFeedsAsCrLf) {
    const std::string file = "Subject: lf\n\nline\r\nlast\n";
    // The file has 24 bytes and three bare line feeds, so 27 bytes go out. The CR LF after "line"
    // is already complete and must not get a second CR.
    const std::string wire = "Subject: lf\r\n\r\nline\r\nlast\r\n";
    const auto path = m_folder.Write("lf.eml", file);
    ASSERT_NO_FATAL_FAILURE(
        StartGreeted({kGreetingLiteralPlus, Expect("A1 APPEND \"INBOX\" {" + std::to_string(wire.size()) + "+}"),
                      ExpectBytes(wire.size()), Expect(""), Send("A1 OK Append completed.")}));
    ProgressLog progress;
    EXPECT_EQ(m_client->Append("INBOX", {"", path, false, 3}, progress.Callbacks()), ImapStatus::Ok)
        << m_client->LastError();
    (void)Finish();
    EXPECT_THAT(m_server->Blocks(), ElementsAre(wire));
    EXPECT_EQ(progress.entries.back(), "end");
    EXPECT_EQ(postlift::test::ReadBytes(path), file);
}

TEST_F(ImapClientTest, AppendStreamsALargeFileInChunks) {
    std::string message;
    // Numbered lines make each part of the file different, so a chunk that is repeated, lost or
    // out of order changes the comparison below.
    for (int i = 0; message.size() < 300 * 1024; ++i) message += "line " + std::to_string(i) + "\r\n";
    const auto file = m_folder.Write("large.eml", message);
    const std::string size = std::to_string(message.size());
    ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingLiteralPlus, Expect("A1 APPEND \"INBOX\" {" + size + "+}"),
                                          ExpectBytes(message.size()), Expect(""), Send("A1 OK done")}));
    ProgressLog progress;
    EXPECT_EQ(m_client->Append("INBOX", "", file, progress.Callbacks()), ImapStatus::Ok) << m_client->LastError();
    (void)Finish();
    EXPECT_THAT(m_server->Blocks(), ElementsAre(message));
    // Four entries mean begin, at least two progress calls and end.
    ASSERT_GE(progress.entries.size(), 4U) << "several chunks";
    EXPECT_EQ(progress.entries.front(), "begin " + size);
    // The entry before "end" must show the full size, so the last chunk is reported too.
    EXPECT_EQ(progress.entries[progress.entries.size() - 2], "progress " + size);
    EXPECT_EQ(progress.entries.back(), "end");
}

// Here byeCode is the bracketed code of a BYE. It stays empty for a BYE without one and for tagged
// refusals, where ByeCode() must not pick up the code from the NO.
struct RefusedAppendRow {
    const char* name;
    ScriptStep reply;  // what the server says instead of "+"
    ImapStatus status;
    std::string code;
    std::string byeCode = {};
};

TEST_F(ImapClientTest, AppendWithoutLiteralPlusSendsNoMessageUnlessTheServerSaysPlus) {
    // A tagged NO or BAD refuses just this command, while a BYE ends the session. The reply code
    // for "* BYE [TOOBIG]" is still BYE, and TOOBIG is available separately through ByeCode().
    const RefusedAppendRow rows[] = {
        {"NO", Send("A1 NO [TRYCREATE] Mailbox doesn't exist: Nowhere"), ImapStatus::No, "NO"},
        {"BAD", Send("A1 BAD Error in IMAP command APPEND: Invalid internal date"), ImapStatus::Bad, "BAD"},
        {"BYE", Send("* BYE Server shutting down"), ImapStatus::Disconnected, "BYE"},
        // The engine takes this as the message's refusal.
        {"BYE over a size limit", Send("* BYE [TOOBIG] Message size exceeds fixed limit"), ImapStatus::Disconnected,
         "BYE", "TOOBIG"},
    };
    const auto file = m_folder.Write("message.eml", kMessage);
    const std::string line = "A1 APPEND \"Nowhere\" {" + kSize + "}";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingPlain, Expect(line), row.reply}));
        ProgressLog progress;
        EXPECT_EQ(m_client->Append("Nowhere", "", file, progress.Callbacks()), row.status);
        EXPECT_EQ(m_client->LastReplyCode(), row.code);
        EXPECT_EQ(m_client->ByeCode(), row.byeCode);
        EXPECT_EQ(Finish(), line + "\r\n") << "the message must not follow";
        // Progress starts with the message itself, so a refusal at the literal must not produce
        // even the "begin" call.
        EXPECT_THAT(progress.entries, IsEmpty());
    }
}

TEST_F(ImapClientTest, AppendEndsOnByeAfterTheMessage) {
    const auto file = m_folder.Write("message.eml", kMessage);
    // The whole message is taken, but a BYE comes in place of the tagged answer. The client must
    // report the lost session and not a stored message.
    ASSERT_NO_FATAL_FAILURE(
        StartGreeted({kGreetingPlain, Expect("A1 APPEND \"INBOX\" {" + kSize + "}"), Send("+ OK"),
                      ExpectBytes(kMessage.size()), Expect(""), Send("* BYE Server shutting down"), Drop()}));
    EXPECT_EQ(m_client->Append("INBOX", "", file), ImapStatus::Disconnected);
    EXPECT_EQ(m_client->LastReplyCode(), "BYE");
    EXPECT_EQ(m_client->LastReplyText(), "Server shutting down");
    std::vector<std::string> names;
    EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected) << "the session is over";
    (void)Finish();
}

// Each row has one wrong argument; the others would be accepted.
struct InvalidAppendRow {
    const char* name;
    std::string mailbox;
    std::string date;
    std::string fileName;  // in the test's folder
};

TEST_F(ImapClientTest, AppendRefusesBadArgumentsBeforeSendingAnything) {
    // The mailbox with the byte 0xFF is split into two literals because the "B" after it would be
    // read as another hex digit. The last two rows fail on the file, which has to be found out
    // before the command line goes out, since that line announces the size.
    const InvalidAppendRow rows[] = {
        {"date without a zone", "INBOX", "03-Mar-2009 14:05:07", "message.eml"},
        {"date in another form", "INBOX", "2009-03-03 14:05:07 +0900", "message.eml"},
        {"mailbox with CR", "IN\rBOX", "", "message.eml"},
        {"mailbox with a line break and a command", "INBOX\r\nA9 DELETE INBOX", "", "message.eml"},
        {"mailbox that is no UTF-8",
         "IN\xff"
         "BOX",
         "", "message.eml"},
        {"missing file", "INBOX", "", "missing.eml"},
        {"folder instead of a file", "INBOX", "", "folder"},
    };
    m_folder.Write("message.eml", kMessage);
    std::filesystem::create_directory(m_folder / "folder");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingLiteralPlus}));
        ProgressLog progress;
        EXPECT_EQ(m_client->Append(row.mailbox, row.date, m_folder / row.fileName, progress.Callbacks()),
                  ImapStatus::Invalid);
        EXPECT_FALSE(m_client->LastError().empty());
        // An empty byte stream proves that the arguments were checked before the first byte of the
        // command.
        EXPECT_EQ(Finish(), "");
        EXPECT_THAT(progress.entries, IsEmpty());
    }
}

TEST_F(ImapClientTest, AppendAfterARefusalStillWorks) {
    const auto file = m_folder.Write("message.eml", kMessage);
    ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingLiteralPlus, Expect("A1 APPEND \"INBOX\" {" + kSize + "+}"),
                                          ExpectBytes(kMessage.size()), Expect(""), Send("A1 OK done")}));
    // The refused call must not use up a tag: the script expects the next command to be A1.
    EXPECT_EQ(m_client->Append("INBOX", "31-Feb-2009", file), ImapStatus::Invalid);
    EXPECT_EQ(m_client->Append("INBOX", "", file), ImapStatus::Ok) << m_client->LastError();
    (void)Finish();
}

// The replies follow a greeting and the LIST line, which the test puts in front of each row.
struct BrokenServerRow {
    const char* name;
    Script replies;     // what the server does after the LIST line
    std::string error;  // part of LastError()
};

TEST_F(ImapClientTest, ServerThatBreaksTheProtocolEndsTheSession) {
    // The "+" comes after a command that had no literal to send, so it asks for nothing the client
    // could give. The large literal is refused by its announced length alone, as the script never
    // sends a byte of it. The long line is ten bytes over 1 MiB even without its first two
    // characters.
    const BrokenServerRow rows[] = {
        {"empty line", {Send("")}, "unreadable reply"},
        {"garbage", {Send("hello there")}, "unreadable reply"},
        {"unknown tag", {Send("B7 OK done")}, "unknown tag"},
        {"continuation nobody asked for", {Send("+ more please")}, "asked for data"},
        {"BYE", {Send("* BYE Server shutting down")}, "Server shutting down"},
        {"dropped", {Drop()}, "closed the connection"},
        {"line longer than 1 MiB", {Send("* " + std::string(1024 * 1024 + 10, 'x'))}, "longer than"},
        {"literal too large to hold", {Send("* LIST () \"/\" {99999999999}")}, "literal of 99999999999 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted(Script{kGreetingPlain, Expect(R"(A1 LIST "" *)")} + row.replies));
        std::vector<std::string> names;
        EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected);
        EXPECT_THAT(m_client->LastError(), HasSubstr(row.error));
        // After a breach the client cannot know where the next reply starts, so a further command
        // must fail without being sent. The byte stream below holds just the one LIST line.
        EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected) << "no second command";
        EXPECT_EQ(Finish(), "A1 LIST \"\" *\r\n");
    }
}

// Shown as "エラー(CODE=OK)", the code of the command before would hide that the connection was lost.
TEST_F(ImapClientTest, ALostConnectionLeavesNoReplyCodeOfAnEarlierCommand) {
    ASSERT_NO_FATAL_FAILURE(StartGreeted(
        {kGreetingPlain, Expect(R"(A1 LIST "" *)"), Send("A1 OK done"), Expect(R"(A2 LIST "" *)"), Drop()}));
    std::vector<std::string> names;
    // This first command leaves the code OK, which the lost connection must then clear.
    ASSERT_EQ(m_client->List(names), ImapStatus::Ok);
    EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected);
    EXPECT_EQ(m_client->LastReplyCode(), "");
    EXPECT_THAT(m_client->LastError(), HasSubstr("closed"));
    (void)Finish();
}

TEST_F(ImapClientTest, SilentServerTimesOut) {
    ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingPlain, Expect(R"(A1 LIST "" *)")}));
    // Set after the greeting, on the stream the client already works on, so it applies to the wait
    // for the LIST reply.
    m_stream->SetReadTimeout(300ms);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> names;
    EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected);
    // The bound lies below the 5 s from Start, so the test fails if the shorter time-out did not
    // take effect.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_THAT(m_client->LastError(), HasSubstr("no answer within 300 ms"));
    (void)Finish();
}

TEST_F(ImapClientTest, StopRequestEndsAWaitWithinHalfASecond) {
    ASSERT_NO_FATAL_FAILURE(StartGreeted({kGreetingPlain, Expect(R"(A1 LIST "" *)")}));
    const auto stopAt = std::chrono::steady_clock::now() + 200ms;
    // The stop becomes true 200 ms from now, while the client is waiting for a reply that never
    // comes.
    m_stream->SetStopCheck([stopAt] { return std::chrono::steady_clock::now() >= stopAt; });
    std::vector<std::string> names;
    EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected);
    // The read time-out is still 5 s here. If the stop were noticed only when that runs out, the
    // call would end far beyond this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s);
    EXPECT_THAT(m_client->LastError(), HasSubstr("stopped"));
    (void)Finish();
}

// Commands of SendAppend go out before their answers, which come back by tag in the server's order.
TEST_F(ImapClientTest, AppendsSentAheadAreAnsweredByTag) {
    const std::string date = "03-Mar-2009 14:05:07 +0900";
    const std::string other = "Subject: other\r\n\r\nbody\r\n";
    const auto first = m_folder.Write("first.eml", kMessage);
    const auto second = m_folder.Write("second.eml", other);
    const std::string otherSize = std::to_string(other.size());
    // A1 carries one message, A2 two in a single command: after the first literal the line goes on
    // with a space and the next length, and only the last literal is followed by the closing CR
    // LF. The script sends no answer until it has taken both commands, so a client that waited
    // after A1 would run into its time-out.
    ASSERT_NO_FATAL_FAILURE(StartGreeted(
        {Send("* OK [CAPABILITY IMAP4rev1 LITERAL+ MULTIAPPEND] ready"), Expect("A1 APPEND \"INBOX\" {" + kSize + "+}"),
         ExpectBytes(kMessage.size()), Expect(""), Expect("A2 APPEND \"Box\" () \"" + date + "\" {" + kSize + "+}"),
         ExpectBytes(kMessage.size()), Expect(" {" + otherSize + "+}"), ExpectBytes(other.size()), Expect(""),
         Send("A2 NO [LIMIT] Quota exceeded"), Send("A1 OK Append completed.")}));
    std::string tags[2];
    ASSERT_EQ(m_client->SendAppend("INBOX", {{"", first}}, tags[0]), ImapStatus::Ok) << m_client->LastError();
    ASSERT_EQ(m_client->SendAppend("Box", {{date, first}, {"", second}}, tags[1]), ImapStatus::Ok);
    // Counts commands, not messages: two are open although three messages went out.
    EXPECT_EQ(m_client->AnswersOutstanding(), 2U);
    postlift::net::AppendAnswer answer;
    // The return value says that an answer was read; what the server decided is in answer.status.
    // This is why a NO in the answer goes with Ok here.
    ASSERT_EQ(m_client->NextAnswer(answer), ImapStatus::Ok);
    EXPECT_EQ(answer.tag, tags[1]);
    EXPECT_EQ(answer.status, ImapStatus::No);
    EXPECT_EQ(answer.text, "Quota exceeded");
    ASSERT_EQ(m_client->NextAnswer(answer), ImapStatus::Ok);
    EXPECT_EQ(answer.tag, tags[0]);
    EXPECT_EQ(answer.status, ImapStatus::Ok);
    // With no command open, the call must return at once instead of waiting for a line that will
    // not come.
    EXPECT_EQ(m_client->NextAnswer(answer), ImapStatus::Invalid) << "none awaited";
    (void)Finish();
}

// LITERAL- lets a literal of up to 4,096 bytes go without a "+"; a larger one waits for it, and an earlier
// command's answer that comes first is kept. A refusal instead of the "+" sends nothing of the message.
TEST_F(ImapClientTest, LiteralMinusWaitsForThePlusAboveFourKilobytes) {
    // 5002 bytes, above the limit of 4096, while the small message has 34 and goes out with the
    // "+" already in its length.
    const std::string large = std::string(5000, 'x') + "\r\n";
    const std::string largeSize = std::to_string(large.size());
    const auto small = m_folder.Write("small.eml", kMessage);
    const auto big = m_folder.Write("big.eml", large);
    // The last step sends the answer to A1 at the point where the client is waiting for the "+" of
    // A2. It must neither be taken for the "+" nor be lost.
    const Script opening = {Send("* OK [CAPABILITY IMAP4rev1 LITERAL-] ready"),
                            Expect("A1 APPEND \"INBOX\" {" + kSize + "+}"),
                            ExpectBytes(kMessage.size()),
                            Expect(""),
                            Expect("A2 APPEND \"INBOX\" {" + largeSize + "}"),
                            Send("A1 OK first stored")};
    // A refusal of the second message is returned by SendAppend itself, so it is not handed out
    // again by NextAnswer and only A1 is left.
    const struct {
        const char* name;
        Script rest;
        ImapStatus status;
        std::string answers;  // tags and codes NextAnswer hands out afterwards
    } rows[] = {
        {"the plus comes",
         {Send("+ go ahead"), ExpectBytes(large.size()), Expect(""), Send("A2 OK second stored")},
         ImapStatus::Ok,
         "A1 OK, A2 OK, "},
        {"refused instead", {Send("A2 NO [TOOBIG] too large")}, ImapStatus::No, "A1 OK, "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted(opening + row.rest));
        std::string tag;
        ASSERT_EQ(m_client->SendAppend("INBOX", {{"", small}}, tag), ImapStatus::Ok) << m_client->LastError();
        EXPECT_EQ(m_client->SendAppend("INBOX", {{"", big}}, tag), row.status) << m_client->LastError();
        std::string answers;
        postlift::net::AppendAnswer answer;
        // The second condition ends the loop when the connection is lost, since the count alone
        // might then stay above zero.
        while (m_client->AnswersOutstanding() > 0 && m_client->NextAnswer(answer) == ImapStatus::Ok) {
            answers += answer.tag + " " + answer.code + ", ";
        }
        EXPECT_EQ(answers, row.answers);
        (void)Finish();
    }
}

// The server may store a message whose last byte went out; giving up on its answer then would leave it stored
// but unrecorded, and the next run would send it again.
TEST_F(ImapClientTest, AStopAfterTheWholeMessageStillWaitsForTheAnswer) {
    // In the first row the error is empty, which matches any text, so that row is judged by its
    // status.
    const struct {
        const char* name;
        Script script;
        ImapStatus status;
        std::string error;
    } rows[] = {
        {"the answer comes",
         {kGreetingLiteralPlus, Expect("A1 APPEND \"INBOX\" {" + kSize + "+}"), ExpectBytes(kMessage.size()),
          Expect(""), Send("A1 OK Append completed.")},
         ImapStatus::Ok,
         ""},
        {"no answer: the read time-out ends the wait",
         {kGreetingLiteralPlus, Expect("A1 APPEND \"INBOX\" {" + kSize + "+}"), ExpectBytes(kMessage.size()),
          Expect("")},
         ImapStatus::Disconnected,
         "no answer within 300 ms"},
    };
    const auto file = m_folder.Write("message.eml", kMessage);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted(row.script));
        m_stream->SetReadTimeout(300ms);
        bool sent = false;
        // The stop turns true as soon as the transfer reports its end, so it is already in force
        // while the client waits for the tagged answer.
        m_stream->SetStopCheck([&sent] { return sent; });
        TransferProgress progress;
        // Only this callback is set; the client has to cope with the other two being empty.
        progress.onEnd = [&sent] { sent = true; };
        EXPECT_EQ(m_client->Append("INBOX", "", file, progress), row.status);
        EXPECT_THAT(m_client->LastError(), HasSubstr(row.error));
        // Afterwards the stop request counts again.
        std::vector<std::string> names;
        // In the first row the session is still open, so it is the stop request that ends this
        // call. In the second the connection had already been given up.
        EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected);
        (void)Finish();
    }
}

// Each script contains the whole session, from the greeting to the way the server ends it.
struct LogoutRow {
    const char* name;
    Script script;
};

TEST_F(ImapClientTest, LogoutEndsTheSession) {
    // After LOGOUT a BYE is the expected reply and not a lost session. Some servers close right
    // after it, so the missing tagged OK in the second row must still count as success.
    const LogoutRow rows[] = {
        {"BYE and OK",
         {kGreetingPlain, Expect("A1 LOGOUT"), Send("* BYE Logging out"), Send("A1 OK Logout completed.")}},
        {"BYE and closed", {kGreetingPlain, Expect("A1 LOGOUT"), Send("* BYE Logging out"), Drop()}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(StartGreeted(row.script));
        EXPECT_EQ(m_client->Logout(), ImapStatus::Ok) << m_client->LastError();
        std::vector<std::string> names;
        EXPECT_EQ(m_client->List(names), ImapStatus::Disconnected);
        // The LIST after the logout failed without reaching the wire.
        EXPECT_EQ(Finish(), "A1 LOGOUT\r\n");
    }
}

// The look-ups read message parts back as each server writes them: the field list echoed in its own form, an
// empty part as "", data that is no answer of ours passed over.
TEST_F(ImapClientTest, FetchedPartsAreReadAsServersWriteThem) {
    using Parts = std::vector<std::pair<std::uint32_t, std::string>>;
    // The header block ends with an empty line that belongs to the part: 21 bytes in all, and the
    // literal's length covers it.
    const std::string fields = "Message-ID: <a@b>\r\n\r\n";
    const std::string size = std::to_string(fields.size());
    // Each part is paired with the message number from its FETCH line. The update for message 4
    // carries only flags, so it yields no part, while message 3 yields one that is empty.
    const struct {
        const char* name;
        Script replies;
        Parts parts;
    } rows[] = {
        {"as asked",
         {Send("* 1 FETCH (BODY[HEADER.FIELDS (MESSAGE-ID DATE)] {" + size + "}"), Send(fields + ")")},
         {{1, fields}}},
        {"names quoted",
         {Send("* 2 FETCH (BODY[HEADER.FIELDS (\"MESSAGE-ID\" \"DATE\")] {" + size + "}"), Send(fields + ")")},
         {{2, fields}}},
        {"empty part and a flag update between",
         {Send("* 3 FETCH (BODY[HEADER.FIELDS (MESSAGE-ID DATE)] \"\")"), Send("* 4 FETCH (FLAGS (\\Seen))")},
         {{3, ""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(
            StartGreeted(Script{kGreetingPlain, Expect("A1 FETCH 1:* (BODY.PEEK[HEADER.FIELDS (MESSAGE-ID DATE)])")} +
                         row.replies + Script{Send("A1 OK Fetch completed.")}));
        Parts parts;
        EXPECT_EQ(m_client->FetchFieldsOfAll("MESSAGE-ID DATE", parts), ImapStatus::Ok) << m_client->LastError();
        EXPECT_EQ(parts, row.parts);
        (void)Finish();
    }
}

}  // namespace
