// postlift-cli run as a user runs it, against a real Dovecot, with an independent client checking the server.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli_child.h"
#include "app/cli_fixture.h"
#include "engine/contacts/filter_file.h"
#include "engine/progress/progress_files.h"
#include "net/fake_imap_server.h"
#include "support/dovecot_suite.h"
#include "support/ftp_server.h"
#include "support/imap_probe.h"
#include "support/loopback_port.h"
#include "support/process_runner.h"
#include "support/pushback_proxy.h"
#include "support/scoped_env.h"
#include "support/server_availability.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

// Starts the command-line program as a child process and judges it from outside: by its exit code,
// its two output streams, the files it leaves and the mail an IMAP server then holds. The usage,
// settings file and filter tests need no server and hand RunCli a path in a temporary folder. The
// others use the Cli fixture: Configure writes the settings first, WriteMail fills the mail
// folder, Run starts a command, and Inspect or StoredIn asks the server through another client.
// Each command is a new process, so what one passes to the next goes through files or the server.
// The expected exit codes are 0 for success, 1 when mail is left unsent or absent, 2 when a
// command cannot go on, 64 for a wrong command line and 130 after an interrupt.
constexpr int kUsageError = 64;

TEST(CliUsage, MistakesAreRefusedWithExitCode64AndAHelpfulMessage) {
    const TempFolder folder;
    // The message is looked for as a part of standard error, so a row pins the words that matter
    // and leaves the rest of the output open.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    // Several rows sit just outside a limit: port 65536 is one above the highest, RetryCount "3
    // times" starts with a valid number but does not end with it, and BackupType "-1" must reach
    // the range check instead of being taken for an unknown option. Rows that write a section in
    // lower case expect it back in the program's spelling, [Ftp] or [Imap4], so names are matched
    // without regard to case. The rows for an unknown section or key hold the full list of known
    // ones, so a new section or a new [Ftp] key changes them.
    const std::vector<Case> cases = {
        {"no command", {}, "no command given"},
        {"unknown command", {"fetch"}, "unknown command \"fetch\""},
        {"config without set, get or show", {"config", "list"}, "config needs \"set\", \"get\" or \"show\""},
        {"set without a value", {"config", "set", "Imap4", "Host"}, "config set needs SECTION KEY VALUE"},
        {"get with a value", {"config", "get", "Imap4", "Host", "x"}, "config get needs SECTION KEY"},
        {"operand after a run command", {"labels", "now"}, "unexpected argument \"now\""},
        {"create without a name", {"labels", "--create"}, "labels --create needs NAME"},
        {"wait of no time", {"upload", "--wait=0"}, "--wait takes a number of seconds, at least 1"},
        {"quiet and verbose", {"--verbose", "--quiet", "upload"}, "--verbose and --quiet exclude each other"},
        {"JSON from a command without it", {"upload", "--json"}, "unknown option \"--json\""},
        {"help on no command", {"help", "fetch"}, "no command \"fetch\""},
        {"unknown option", {"--silent", "list"}, "unknown option \"--silent\""},
        {"--ini without a file", {"upload", "--ini"}, "--ini needs a file name"},
        {"unknown section",
         {"config", "get", "Imap5", "Host"},
         "unknown section \"Imap5\"; known sections: Imap4, EmlSend, ContactList, EmlFile, Ftp, Backup, iMode"},
        {"unknown key",
         {"config", "set", "ftp", "Password", "x"},
         "unknown key \"Password\" in [Ftp]; known keys: Host, Port, User, Passwd, Passive, Directory"},
        {"line break in a value", {"config", "set", "Imap4", "Host", "a\nb"}, "[Imap4] Host cannot hold a line break"},
        {"a password on the command line",
         {"config", "set", "imap4", "passwd", "hunter2"},
         "give [Imap4] Passwd as \"-\" and type it, or pipe it in"},
        {"a port out of range",
         {"config", "set", "Ftp", "Port", "65536"},
         "[Ftp] Port takes a whole number from 1 to 65535"},
        {"a number with text after it",
         {"config", "set", "EmlSend", "RetryCount", "3 times"},
         "[EmlSend] RetryCount takes a whole number from 1 to 99"},
        {"a place that is no choice",
         {"config", "set", "EmlFile", "Place", "3"},
         "[EmlFile] Place takes 0 (the folder), 1 (the FTP server) or 2 (the folder, else the FTP server)"},
        {"a backup type that is no choice",
         {"config", "set", "Backup", "BackupType", "-1"},
         "[Backup] BackupType takes 0 (leave the files), 1 (copy them), 2 (move them) or 3 (delete them)"},
        {"a switch in words", {"config", "set", "Ftp", "Passive", "yes"}, "[Ftp] Passive takes 0 (off) or 1 (on)"},
    };
    // Standard output must stay empty in each case, so a script that reads it never takes an error
    // message for data. The password is looked for after every row, though a single row passes
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = RunCli(folder / "postlift.ini", c.args);
        EXPECT_EQ(result.exitCode, kUsageError);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << "a password was repeated";
    }
    // Several rows are config set commands, which create a missing file when they succeed. Its
    // absence after all rows shows that names and values are checked before anything is written.
    EXPECT_FALSE(std::filesystem::exists(folder / "postlift.ini")) << "a refused command writes nothing";
}

// A settings file that is missing (a mistyped --ini) or holds nothing of ours stops a command instead of letting it
// run on every default; config set says when it makes a new one.
TEST(CliSettingsFile, AMissingOrForeignFileIsReportedAndConfigSetSaysItCreatesOne) {
    const TempFolder folder;
    const auto missing = folder / "typo.ini";
    // Two commands that would work from the settings and one that only reads them. All three have
    // a correct command line, so the refusal is exit code 2 and not the 64 of a usage error.
    const std::vector<std::vector<std::string>> commands = {{"list"}, {"upload"}, {"config", "get", "Imap4", "Host"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        const auto result = RunCli(missing, args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find("there is no settings file " + missing.string()), std::string::npos) << result.err;
    }
    // A file left behind by one of these commands would also spoil the config set step below,
    // which needs the path to be still free to get its notice about creating one.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // Well-formed INI text without a single known section: being readable is not enough to be
    // accepted as settings.
    const auto foreign = folder.Write("other.ini", "[Desktop Entry]\r\nName=viewer\r\n");
    const auto refused = RunCli(foreign, {"upload"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("holds none of this program's settings"), std::string::npos) << refused.err;

    // The same path that was refused above is accepted here. The notice goes to standard error
    // with exit code 0, so a mistyped name is still seen by the user although the command
    // succeeds.
    const auto created = RunCli(missing, {"config", "set", "Imap4", "Host", "127.0.0.1"});
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_NE(created.err.find("creating the settings file " + missing.string()), std::string::npos) << created.err;
    // Read back by a second process, so the value must have reached the file.
    EXPECT_EQ(RunCli(missing, {"config", "get", "Imap4", "Host"}).out, "127.0.0.1\n");
}

// The filter file edited from the command line: lines not touched stay byte for byte, a line that labels nothing is
// reported by its number, and numbers out of range are refused.
TEST(CliFilters, ListAddMoveRemoveKeepTheOtherLinesAsTheyWere) {
    // No settings file is ever written in this test. The filter commands only need its path, from
    // which they find postlift.flt beside it.
    const TempFolder folder;
    const auto ini = folder / "postlift.ini";
    // The listing below turns the codes of this line into words: matchtype=1 is "contains",
    // mailtype=1 is "received", and Caption becomes the last column.
    const std::string first =
        "Enabled=1;Caption=週報;Target=Subject;MatchStr=weekly;Imap4Label=Work;matchtype=1;mailtype=1";
    const std::string broken = "Caption=half written";
    // The counterpart to the first line: Enabled=0 gives "off", matchtype=0 gives "is", a missing
    // mailtype gives "all" and a missing Caption an empty last column. The quotes keep "a,b" one
    // header name, where a bare comma separates two.
    const std::string third = "Enabled=0;Target=From,\"a,b\";MatchStr=a@example.jp;Imap4Label=People/友人;matchtype=0";
    folder.Write("postlift.flt", first + "\r\n" + broken + "\r\n" + third + "\r\n");

    const auto listed = RunCli(ini, {"filters", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The numbers are those of the lines in the file, not of the usable filters: the half-written
    // second line is left out, and the next filter is still 3. With numbers counted over usable
    // filters, remove and move could hit another line than the one the user saw.
    EXPECT_EQ(listed.out,
              "1\ton\tSubject\tcontains\tweekly\tWork\treceived\t週報\n"
              "3\toff\tFrom,\"a,b\"\tis\ta@example.jp\tPeople/友人\tall\t\n");
    // The unusable line is a warning only: the exit code stays 0 and standard output holds nothing
    // but filters.
    EXPECT_NE(listed.err.find("line 2 of " + (folder / "postlift.flt").string() + " names no header or no mailbox"),
              std::string::npos)
        << listed.err;

    // The new filter becomes number 4 because the broken line counts as a line. Moving 4 to 1
    // gives the order new, first, broken, third, so number 3 is now the broken line, and removing
    // it leaves new, first, third. The order of the two commands matters: before the move, number
    // 3 is the third line.
    const auto added = RunCli(ini, {"filters", "add", "--header", "Subject,From", "--text", "請求書", "--mailbox",
                                    "Bills", "--mail", "sent", "--match", "lacks"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "added as filter 4\n");
    ASSERT_EQ(RunCli(ini, {"filters", "move", "4", "1"}).exitCode, 0);
    ASSERT_EQ(RunCli(ini, {"filters", "remove", "3"}).exitCode, 0);
    const std::string file = folder.Read("postlift.flt");
    ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 3);
    // Everything after the first line end must equal the old text byte for byte. The new line
    // itself is left out of this comparison; how it reads is checked through the listing that
    // follows.
    EXPECT_EQ(file.substr(file.find("\r\n") + 2), first + "\r\n" + third + "\r\n") << "the broken line is gone";
    EXPECT_EQ(RunCli(ini, {"filters", "list"}).out,
              "1\ton\tSubject,From\tlacks\t請求書\tBills\tsent\t\n"
              "2\ton\tSubject\tcontains\tweekly\tWork\treceived\t週報\n"
              "3\toff\tFrom,\"a,b\"\tis\ta@example.jp\tPeople/友人\tall\t\n");

    // Three filters are left by now, so 4 is one past the end and 0 one before the start. These
    // rows must come after the edits above, or "no filter 4" would not hold.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"filters", "remove", "4"}, "no filter 4 (filters list shows the numbers)"},
        {{"filters", "move", "1", "0"}, "no filter 0"},
        {{"filters", "add", "--text", "x"}, "filters add needs --header NAMES and --mailbox NAME"},
        {{"filters", "add", "--header", "Subject", "--mailbox", "x", "--mail", "spam"},
         "--mail takes all, received or sent"},
        {{"filters", "sort"}, "filters needs \"list\", \"add\", \"remove\" or \"move\""},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.message);
        const auto result = RunCli(ini, row.args);
        EXPECT_EQ(result.exitCode, kUsageError);
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    // The whole file is compared, so a refused command may not even rewrite a line in another
    // spelling.
    EXPECT_EQ(folder.Read("postlift.flt"), file) << "a refused command changes nothing";
}

// Help for one command: its own lines of the usage text, with the options, however it is asked for.
TEST(CliUsage, HelpOnACommandShowsItsLines) {
    const TempFolder folder;
    const auto asked = RunCli(folder / "postlift.ini", {"help", "filters"});
    EXPECT_EQ(asked.exitCode, 0) << asked.err;
    // A search with rfind limited to position 0 succeeds only when the text begins with the words,
    // so nothing may be printed before the usage line.
    EXPECT_EQ(asked.out.rfind("usage: postlift-cli [--ini FILE] [--verbose | --quiet] filters ...\n", 0), 0U);
    // Besides the four filter commands, the list asks for a continuation line of filters add and
    // for the general parts, --ini and the exit codes, which must survive when the text is cut
    // down to one command.
    for (const char* line : {"  filters list ", "  filters add ", "              [--mail all|received|sent]",
                             "  filters remove NUMBER", "  filters move NUMBER NEW", "  --ini FILE", "exit codes: "}) {
        EXPECT_NE(asked.out.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(asked.out.find("  labels"), std::string::npos) << "only the command asked about";
    const auto flagged = RunCli(folder / "postlift.ini", {"filters", "--help"});
    EXPECT_EQ(flagged.exitCode, 0) << flagged.err;
    // Both ways of asking must give the same bytes, so the option after a command may not fall
    // through to a usage error or run the command.
    EXPECT_EQ(flagged.out, asked.out);
    // A second command shows that the selection follows the name given and is not fixed to
    // filters.
    EXPECT_NE(RunCli(folder / "postlift.ini", {"upload", "--help"}).out.find("  upload "), std::string::npos);
}

// Looks at the same values from four sides: config get, the raw bytes of the file, a login that
// needs the stored password, and config show. Only together do they show that a secret is hidden
// on disk and on screen and is still usable.
TEST_F(Cli, ConfigStoresCredentialsEncipheredAndNeverPrintsPasswords) {
    Configure(kUser.password, "INBOX");
    ASSERT_EQ(Run({"config", "set", "iMode", "Address", "keitai@example.jp"}).exitCode, 0);
    ASSERT_EQ(Run({"config", "set", "EmlSend", "RcvLabel", "受信箱"}).exitCode, 0);
    // An empty password is accepted as an argument, unlike the "hunter2" of the usage test, since
    // it gives nothing away. It is also what produces "(empty)" below.
    ASSERT_EQ(Run({"config", "set", "Ftp", "Passwd", ""}).exitCode, 0);

    struct Case {
        const char* section;
        const char* key;
        std::string printed;
    };
    // A password is answered only with "(set)" or "(empty)". The user name and the mail address
    // are printed in clear, though the file may not hold them so. Section and key are found in any
    // case, and a value that is empty still prints its line end.
    const std::vector<Case> cases = {
        {"Imap4", "Passwd", "(set)\n"},
        {"IMAP4", "PASSWD", "(set)\n"},
        {"Ftp", "Passwd", "(empty)\n"},
        {"Imap4", "User", kUser.name + "\n"},
        {"imode", "address", "keitai@example.jp\n"},
        {"EmlSend", "RcvLabel", "受信箱\n"},
        {"Imap4", "Port", std::to_string(Server().Port()) + "\n"},
        {"Backup", "Folder", "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        const auto result = Run({"config", "get", c.section, c.key});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.printed);
    }
    const std::string file = ReadBytes(Ini());
    // The file is searched as raw bytes, not through the program, which would decipher the values
    // again. The user name and the address are protected like the password.
    for (const std::string& clear : {kUser.password, kUser.name, std::string("keitai@example.jp")}) {
        EXPECT_EQ(file.find(clear), std::string::npos) << clear << " stands in the settings file in clear";
    }
    EXPECT_NE(file.find("RcvLabel=受信箱"), std::string::npos) << "other values go as given";
    // The mask keeps only the nine read, write and execute bits, which must come to 0600: read and
    // write for the owner, nothing for group and others.
    EXPECT_EQ(std::filesystem::status(Ini()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "readable by others, the machine-bound values could be deciphered by them";
    // The program itself reads them back: the password set through standard input logs in.
    EXPECT_EQ(Run({"labels"}).exitCode, 0);

    // Every setting at once: what was set, what is left at the program's default, and no password.
    const auto shown = Run({"config", "show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    for (const std::string& line : std::vector<std::string>{
             "[Imap4] Provider = 0  (default)\n", "[Imap4] StartTls = 0  (default)\n", "[Imap4] Host = 127.0.0.1\n",
             "[Imap4] User = " + kUser.name + "\n", "[Imap4] Passwd = (set)\n", "[EmlSend] RcvLabel = 受信箱\n",
             "[EmlSend] RetryCount = 1\n", "[EmlSend] Pipeline = 64  (default)\n",
             "[EmlFile] IncludeSkipFile = 1  (default)\n", "[Ftp] Passwd = (empty)  (default)\n",
             "[Ftp] Directory = /private/docomo/mail/export  (default)\n", "[iMode] Address = keitai@example.jp\n",
             "[iMode] Date = 2010/09/01  (default)\n"}) {
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "in:\n" << shown.out;
    }
    // Adding or removing a setting changes this number. The count also catches a key that appears
    // twice, or a value that breaks into a second line.
    EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 29) << "one line per known key";
    EXPECT_EQ(shown.out.find(kUser.password), std::string::npos) << "a password was printed";
}

// Three files cover the ways a row of the list is filled: through a filter, through the default
// mailbox, and from a VMSG container. The mailbox names are compared with what another client
// reads from the same server.
TEST_F(Cli, LabelsAndListShowWhatTheEngineSees) {
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"cli-list", "cli-list/仕事"})) << Server().LastError();
    Configure(kUser.password, "cli-list");
    // The rule names no matchtype and still catches the subject "日本 work", where "work" is only a
    // part of the text.
    WriteBytes(engine::FilterFileNameFor(Ini()), "Target=Subject;MatchStr=work;Imap4Label=cli-list/仕事\r\n");
    // The encoded word holds 日本 in ISO-2022-JP. Its expected row shows the subject decoded to
    // UTF-8, with the plain word after it.
    WriteMail("a.eml", Message("Return-Path: <a@example.jp>\r\nFrom: a@example.jp\r\n"
                               "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n"
                               "Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= work\r\n"));
    // There is no Return-Path here, which makes the message count as sent where the other two
    // count as received. Without a Date its date column stays empty, but the column itself
    // remains, so the later ones keep their place.
    WriteMail("b.eml", Message("From: me@example.jp\r\nTo: a@example.jp\r\nSubject: no date\r\n"));
    // The mail headers lie inside VBODY, so the container's own lines must not be taken for them.
    // The subject hides a tab as =09, which must come out as a space: a real tab would add a
    // column to the row. The underscore is a space in this encoding.
    WriteMail("c.vmg",
              "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VBODY\r\nReturn-Path: <c@example.jp>\r\n"
              "Date: Mon, 31 May 2010 23:30:00 -0500\r\nSubject: =?UTF-8?Q?tab=09and_line?=\r\n\r\n"
              "body\r\nEND:VBODY\r\nEND:VMSG\r\n");

    const auto labels = Run({"labels"});
    ASSERT_EQ(labels.exitCode, 0) << labels.err;
    std::string expected;
    // The expectation is built from the server at this moment, so mailboxes that other tests made
    // on it do no harm.
    for (const auto& mailbox : Inspect().mailboxes) expected += mailbox.name + "\n";
    EXPECT_EQ(labels.out, expected) << "the names and order an independent client sees";

    const auto list = Run({"list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Dates keep the offset of the message and are not converted: 23:30 at -0500 stays 31 May,
    // although it is already 1 June in UTC.
    EXPECT_EQ(list.out,
              "a.eml\tcli-list/仕事\t01-Jun-2010 08:05:09 +0900\treceived\t日本 work\n"
              "b.eml\tcli-list\t\tsent\tno date\n"
              "c.vmg\tcli-list\t31-May-2010 23:30:00 -0500\treceived\ttab and line\n");
    EXPECT_EQ(StoredIn("cli-list") + StoredIn("cli-list/仕事"), 0u) << "list uploads nothing";
    // A mark left by list would make the next upload pass over files that were never sent.
    EXPECT_FALSE(std::filesystem::exists(MailFolder() / engine::kUploadMarkFileName));
}

// The usual first-run failure, a mailbox the server lacks: list points at it, and one command creates it.
TEST_F(Cli, ListMarksAMissingMailboxAndLabelsCreateMakesIt) {
    // Neither the mailbox nor the one above it exists on the server yet; the settings accept the
    // name all the same, and list is what finds out.
    Configure(kUser.password, "未作成/受信");
    WriteMail("a.eml", Message("Return-Path: <a@example.jp>\r\nSubject: first\r\n"));
    // A file the upload will not send says why, not that a mailbox is missing.
    WriteMail("b.eml", "");
    const auto before = Run({"list"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    // The sixth column appears only where something stands in the way. The empty file shows no
    // mailbox at all, so its reason cannot be mixed up with a missing one.
    EXPECT_EQ(before.out,
              "a.eml\t未作成/受信\t\treceived\tfirst\tno such mailbox\n"
              "b.eml\t\t\treceived\t\tcannot be read: it is empty (0 bytes): there is no message to send\n");
    // With the unreadable file gone, the exact output, the count of one file and the single JSON
    // object below all speak of a.eml alone.
    std::filesystem::remove(MailFolder() / "b.eml");

    const auto created = Run({"labels", "--create", "未作成/受信"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.out, "created 未作成/受信\n");
    const auto inspection = Inspect();
    EXPECT_TRUE(inspection.Find("未作成/受信") != nullptr) << "the name in modified UTF-7, one level below 未作成";
    const auto after = Run({"list"});
    EXPECT_EQ(after.out, "a.eml\t未作成/受信\t\treceived\tfirst\n");
    // The two header fields with their line ends are 29 + 16 = 45 bytes, and Message adds the
    // other 9. A change to its default body changes this number.
    EXPECT_NE(after.err.find("postlift-cli: 1 file, 54 B to send\n"), std::string::npos) << after.err;
    // The same for a script, quietly: one JSON object a line and nothing on standard error.
    const auto json = Run({"--quiet", "list", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The line with the count and size, which the plain list writes to standard error, has to be
    // gone with --quiet.
    EXPECT_EQ(json.err, "");
    // The parser takes the whole output as one document and throws when a second object follows,
    // so this also proves that there is exactly one.
    const auto line = nlohmann::json::parse(json.out);
    // The comparison is of values, so the order of the keys is free but a missing or extra one
    // fails. A message without a date has an empty text there, not an absent key, and "sent" is
    // false for received mail.
    EXPECT_EQ(line, (nlohmann::json{{"file", "a.eml"},
                                    {"mailbox", "未作成/受信"},
                                    {"date", ""},
                                    {"sent", false},
                                    {"subject", "first"},
                                    {"mailboxExists", true}}));

    // The second attempt is refused by the server and not by the command line, hence exit code 2
    // with the server's own words passed on.
    const auto again = Run({"labels", "--create", "未作成/受信"});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_NE(again.err.find("the mailbox \"未作成/受信\" was not created: "), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("exists"), std::string::npos) << "the server's reason: " << again.err;
}

// A server that announces its size limit: list marks a message over it, which the upload never sends.
TEST_F(Cli, ListMarksAMessageOverTheServersAnnouncedLimit) {
    DovecotServer limited;
    DovecotOptions options;
    options.users = {kUser};
    options.maxMailSize = 4096;
    options.announceLimit = true;
    POSTLIFT_START_SERVER(limited, options);
    // The second server has its own CA, and the program trusts what SSL_CERT_FILE names. The
    // variable is changed for this scope only, so later tests trust the shared server again.
    const ScopedEnv trust("SSL_CERT_FILE", limited.CaFile().string());
    Configure(kUser.password, "INBOX");
    // Configure writes the port of the shared server, so the other port has to be set after it; in
    // the reverse order it would be overwritten.
    ASSERT_EQ(Run({"config", "set", "Imap4", "Port", std::to_string(limited.Port())}).exitCode, 0);
    WriteMail("a.eml", Message("Return-Path: <a@example.jp>\r\nSubject: small\r\n"));
    // The body alone is 5,000 bytes, over the 4,096 of the limit whatever the headers add, while
    // a.eml stays far below it.
    WriteMail("b.eml", Message("Return-Path: <a@example.jp>\r\nSubject: large\r\n", std::string(5000, 'x') + "\r\n"));
    const auto listed = Run({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The reason gives the limit in the server's own term, and the exit code stays 0: list only
    // points at the message, it does not fail because of it.
    EXPECT_EQ(listed.out,
              "a.eml\tINBOX\t\treceived\tsmall\n"
              "b.eml\tINBOX\t\treceived\tlarge\ttoo large for the server (APPENDLIMIT=4096)\n");
}

// A server without TLS from the first byte (port 143): the connection is made secure with STARTTLS before the
// login (Dovecot here takes no login before it).
TEST_F(Cli, StartTlsSecuresAPlainPortBeforeTheLogin) {
    DovecotServer plain;
    DovecotOptions options;
    options.users = {kUser};
    options.startTls = true;
    POSTLIFT_START_SERVER(plain, options);
    const ScopedEnv trust("SSL_CERT_FILE", plain.CaFile().string());
    Configure(kUser.password, "INBOX");
    ASSERT_EQ(Run({"config", "set", "Imap4", "Port", std::to_string(plain.Port())}).exitCode, 0);
    // With StartTls still 0 the command has to fail. It may neither go on in clear nor switch to
    // STARTTLS by itself, or the setting below would prove nothing.
    EXPECT_NE(Run({"labels"}).exitCode, 0) << "TLS from the first byte on a plain port";
    ASSERT_EQ(Run({"config", "set", "Imap4", "StartTls", "1"}).exitCode, 0);
    const auto labels = Run({"labels"});
    ASSERT_EQ(labels.exitCode, 0) << labels.err;
    // This server was started for the test and has no other mailbox, so the exact output can be
    // given without asking another client.
    EXPECT_EQ(labels.out, "INBOX\n");
    WriteMail("a.eml", Message("Return-Path: <a@example.jp>\r\nSubject: over STARTTLS\r\n"));
    const auto uploaded = Run({"upload"});
    EXPECT_EQ(uploaded.exitCode, 0) << uploaded.err;
    // Verify opens a connection of its own, so it too has to go through STARTTLS to find the
    // message.
    const auto verified = Run({"verify"});
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
}

// A server at its limit ends the pass without a failure; with --wait the upload goes on once it takes mail again.
TEST_F(Cli, UploadWaitsOutTheServersLimitAndGoesOn) {
    // The proxy stands between the program and the shared server and can answer in its place. It
    // gets the folder of the server's CA file, and no other trust is set up here, so the program
    // accepts it as it accepts the server.
    PushbackProxy proxy(Server().Port(), Server().CaFile().parent_path());
    ASSERT_NE(proxy.Port(), 0) << "the proxy did not start";
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"limited"})) << Server().LastError();
    Configure(kUser.password, "limited");
    ASSERT_EQ(Run({"config", "set", "Imap4", "Port", std::to_string(proxy.Port())}).exitCode, 0);
    for (int i = 1; i <= 6; ++i) {
        WriteMail(std::to_string(i) + ".eml",
                  Message("Return-Path: <a@example.jp>\r\nSubject: " + std::to_string(i) + "\r\n"));
    }
    // The count -1 sets no number of refusals: the first run gets nothing through, as the 0 stored
    // messages below show.
    proxy.Answer("NO [OVERQUOTA] Quota exceeded", -1);
    const auto stopped = Run({"upload"});
    // Exit code 1 and not 2: nothing is wrong with the settings or the connection, but mail is
    // left to send.
    EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
    EXPECT_NE(stopped.err.find("the server takes no more mail for now (NO [OVERQUOTA] Quota exceeded); nothing "
                               "failed"),
              std::string::npos)
        << stopped.err;
    EXPECT_EQ(StoredIn("limited"), 0u);

    // Two more refusals, then the server takes mail again.
    proxy.Answer("NO [OVERQUOTA] Quota exceeded", 2);
    // The refusals are used up while the program waits, one second at a time, so this run ends by
    // itself with everything sent.
    const auto waited = Run({"upload", "--wait=1"});
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_NE(waited.err.find("postlift-cli: going on in 1 s"), std::string::npos) << waited.err;
    // All six arrive, so none of those refused earlier was put aside as failed, neither by the
    // first run nor during the wait.
    EXPECT_EQ(StoredIn("limited"), 6u) << "each message once";
    EXPECT_EQ(Run({"upload"}).out.find("uploaded: 0"), 0u) << "nothing left to send";
}

// A service chosen by its preset fills where its server is; the limit it publishes marks a message over it even
// where the server announces none (as Microsoft's does not).
TEST_F(Cli, AProviderPresetFillsItsServerAndItsSizeLimitCounts) {
    // This is the first command on a path that does not exist yet, so it creates the settings file
    // and fills two more keys besides the one it was given. The whole of standard error is
    // compared, with both notices in their order.
    const auto chosen = Run({"config", "set", "Imap4", "Provider", "1"});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(
        chosen.err,
        "postlift-cli: creating the settings file " + Ini().string() +
            "\npostlift-cli: [Imap4] Host and Port set for Microsoft 365 / Outlook.com (outlook.office365.com:993)\n");
    EXPECT_EQ(Run({"config", "get", "Imap4", "Host"}).out, "outlook.office365.com\n");
    // 3 is one past the last choice. The full text is compared again: no second notice about
    // creating the file, and nothing about Host and Port, since a refused value sets nothing.
    EXPECT_EQ(Run({"config", "set", "Imap4", "Provider", "3"}).err,
              "postlift-cli: [Imap4] Provider takes 0 (Gmail / Google Workspace), 1 (Microsoft 365 / Outlook.com) or 2 "
              "(another server)\n");

    Configure(kUser.password, "INBOX");  // the test's server, the preset kept
    // The body is 35 * 1024 * 1024 = 36,700,160 bytes, exactly the limit that the expected line
    // names, so the headers and the last line end are what take the message over it.
    WriteMail("a.eml", Message("Return-Path: <a@example.jp>\r\nSubject: large\r\n",
                               std::string(35 * 1024 * 1024, 'x') + "\r\n"));
    const auto listed = Run({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "a.eml\tINBOX\t\treceived\tlarge\ttoo large for the server (Microsoft 365 / Outlook.com: 36700160 "
              "bytes)\n");
}

// A server whose personal mailboxes live below "INBOX." refuses one at the top: labels --create puts it there,
// and the settings keep the name as the user wrote it.
TEST_F(Cli, LabelsCreateGoesBelowTheServersPersonalNamespace) {
    const DovecotUser user{"tester", "secret pass"};  // Cyrus takes no "." before the domain
    DovecotServer cyrus;
    DovecotOptions options;
    options.kind = ImapServerKind::Cyrus;
    options.users = {user};
    POSTLIFT_START_SERVER(cyrus, options);
    const ScopedEnv trust("SSL_CERT_FILE", cyrus.CaFile().string());
    // The mailbox is written with "/" and without INBOX, as a user knows it. Configure also fills
    // in the port and user of the shared server, and the next two commands replace them with those
    // of this one.
    Configure(user.password, "携帯メール/2024");
    ASSERT_EQ(Run({"config", "set", "Imap4", "Port", std::to_string(cyrus.Port())}).exitCode, 0);
    ASSERT_EQ(Run({"config", "set", "Imap4", "User", user.name}).exitCode, 0);
    // The upper mailbox is created before the one below it. For the second name the prefix is
    // added and "/" becomes the server's separator ".", and the output shows the name as the
    // server has it.
    for (const auto& [name, onServer] :
         {std::pair{"携帯メール", "INBOX.携帯メール"}, {"携帯メール/2024", "INBOX.携帯メール.2024"}}) {
        const auto created = Run({"labels", "--create", name});
        EXPECT_EQ(created.exitCode, 0) << created.err;
        EXPECT_EQ(created.out, std::string("created ") + onServer + "\n");
    }
    WriteMail("a.eml", Message("Return-Path: <a@example.jp>\r\nSubject: first\r\n"));
    // The stored setting is still the user's spelling, yet list finds the mailbox under its full
    // name: there is no "no such mailbox" at the end of the row.
    EXPECT_EQ(Run({"list"}).out, "a.eml\tINBOX.携帯メール.2024\t\treceived\tfirst\n");
    const auto uploaded = Run({"--quiet", "upload"});
    EXPECT_EQ(uploaded.exitCode, 0) << uploaded.out << uploaded.err;
}

// Follows two files through a full run and then through a run that starts from a made-up crash.
// The stored bytes, the dates and the final count together show that resuming neither loses nor
// doubles mail.
TEST_F(Cli, UploadSendsEachFileOnceAndResumes) {
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"cli-ok"})) << Server().LastError();
    Configure(kUser.password, "cli-ok");
    // The second message has a line with a single dot, which ends a message in some mail
    // protocols. It has to arrive like any other line, as the comparison of the bytes below
    // checks.
    const std::map<std::string, std::string> files = {
        {"1.eml", Message("Return-Path: <a@example.jp>\r\nDate: Tue, 01 Jun 2010 08:05:09 +0900\r\nSubject: one\r\n")},
        {"2.eml", Message("Return-Path: <a@example.jp>\r\nSubject: two\r\n", "line\r\n.\r\n")},
    };
    for (const auto& [name, bytes] : files) WriteMail(name, bytes);

    const auto first = Run({"upload"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out.rfind("uploaded: 2 (", 0), 0u) << first.out;
    // Only hours and minutes of the time are compared, since the seconds differ from run to run.
    EXPECT_NE(first.out.find("already on the server: 0, failed after retries: 0, not reached: 0, time: 0:00:"),
              std::string::npos)
        << first.out;
    // Nothing left, so no line on how to go on; 2.eml has no date of its own.
    EXPECT_EQ(first.out.substr(first.out.find('\n')),
              "\nwithout a date of their own (no Date or Received field): 1, dated with the server's time\n");
    EXPECT_NE(first.err.find("IMAP4 - 処理が完了しました"), std::string::npos) << first.err;
    const auto inspection = Inspect();
    const auto* box = inspection.Find("cli-ok");
    ASSERT_TRUE(box != nullptr);
    ASSERT_EQ(box->messages.size(), 2u);
    EXPECT_EQ(box->messages[0].bytes, files.at("1.eml"));
    // 08:05:09 at +0900 is nine hours ahead of UTC, which gives 23:05:09 on the day before. The
    // date comes from the message and not from the moment of the upload.
    EXPECT_EQ(box->messages[0].internalDateUtc, "2010-05-31T23:05:09Z");
    EXPECT_EQ(box->messages[1].bytes, files.at("2.eml"));

    // A run that died with both files in flight, before it could record them: the next one finds them there.
    WriteBytes(MailFolder() / engine::kUploadMarkFileName, "[file]\r\ninflight=1.eml/2.eml\r\n");
    // The file just written replaced the mark of the first run, so neither message counts as done
    // and both are only named as in flight. The program has to look for them on the server, and it
    // reports them as "already on the server: 2" instead of sending them.
    const auto second = Run({"--quiet", "upload"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "") << "the summary alone";
    EXPECT_EQ(
        second.out.rfind("uploaded: 0 (0 B), already on the server: 2, failed after retries: 0, not reached: 0", 0), 0u)
        << second.out;
    EXPECT_EQ(StoredIn("cli-ok"), 2u) << "nothing is sent twice";
}

TEST_F(Cli, UploadExitCodeTellsWhatWentWrong) {
    // The third mailbox of the table, cli-missing, is left out on purpose: its row needs a server
    // without it.
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"cli-big", "cli-login"})) << Server().LastError();
    const std::string small = Message("Return-Path: <a@example.jp>\r\nSubject: small\r\n");
    // The body alone is 1,000 bytes over the server's limit, so the refusal does not depend on the
    // length of the headers.
    const std::string large =
        Message("Return-Path: <a@example.jp>\r\nSubject: large\r\n", std::string(kMaxMailSize + 1000, 'x') + "\r\n");
    // One row is one run over the same two files. Only the password and the mailbox vary, and the
    // remaining fields say what has to come out on each stream, on the server and in the skip
    // list.
    struct Case {
        const char* name;
        std::string password;
        std::string mailbox;
        int exitCode;
        std::size_t stored;
        std::string text;
        std::vector<std::string> skipList;
        std::string counts;  // part of the summary's first line; empty: no summary at all
        std::string hints;   // the summary's lines after the first
        std::string advice;  // the cause and what to do, on standard error
    };
    // Exit code 1 means the run got through and one file failed; 2 means it stopped early. Only
    // the refused file goes on the skip list. A missing mailbox is not the fault of a file, so
    // both count as "not reached" and a later run can take them. The small file sorts first, which
    // is why the advice names it.
    const std::vector<Case> cases = {
        {"an APPEND refused for its size is skip-listed with the server's words",
         kUser.password,
         "cli-big",
         1,
         1,
         "IMAP4 - \"b-large.eml\" アップロード失敗 (NO)",
         {"b-large.eml"},
         "uploaded: 1 (",
         "failed after retries (now on the skip list, postlift.skp):\n"
         "  b-large.eml: Mail size is larger than the maximum size allowed by server configuration",
         ""},
        {"a wrong password stops the run",
         "wrong password",
         "cli-login",
         2,
         0,
         "ラベルを取得 - エラー(CODE=NO)",
         {},
         "",
         "",
         "postlift-cli: the IMAP server refused the login: Authentication failed.\n"
         "hint: check the account: `postlift-cli config set Imap4 User NAME` and `postlift-cli config set Imap4 "
         "Passwd -`"},
        {"a missing mailbox stops the run",
         kUser.password,
         "cli-missing",
         2,
         0,
         "IMAP4 - 送信先のラベルが見つかりません",
         {},
         "failed after retries: 0, not reached: 2, time: ",
         "run `postlift-cli upload` again to go on\n",
         "postlift-cli: the server has no mailbox \"cli-missing\" (the default mailbox for sent and received mail, "
         "[EmlSend] SndLabel and RcvLabel) for \"a-small.eml\"; the upload stopped there\n"
         "hint: create it with `postlift-cli labels --create \"cli-missing\"`, or choose another with "
         "`postlift-cli config set EmlSend RcvLabel NAME`\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark and the skip list lie in the mail folder. Left over from the row before, they
        // would make this run pass over files, so the folder is made anew each time.
        std::filesystem::remove_all(MailFolder());
        std::filesystem::create_directory(MailFolder());
        WriteMail("a-small.eml", small);
        WriteMail("b-large.eml", large);
        Configure(c.password, c.mailbox);

        const auto result = Run({"upload"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.text), std::string::npos) << result.err;
        EXPECT_EQ(StoredIn(c.mailbox), c.stored);
        // A refused login comes before any file is handled, so there is no summary, and standard
        // output has to be fully empty rather than just lack some words.
        if (c.counts.empty()) {
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_NE(result.out.find(c.counts), std::string::npos) << result.out;
            // What follows the first line end has to begin with the hints, so they come directly
            // after the counts. Text after them is left open.
            EXPECT_EQ(result.out.substr(result.out.find('\n') + 1).rfind(c.hints, 0), 0U) << result.out;
        }
        // An empty advice is found in any text, so this line checks nothing for the row of the
        // refused size.
        EXPECT_NE(result.err.find(c.advice), std::string::npos) << result.err;
        // The password looked for is the one of the row, so the wrong one must not be repeated in
        // the login error either.
        EXPECT_EQ((result.out + result.err).find(c.password), std::string::npos) << "a password was printed";
        std::vector<std::string> skipped;
        ASSERT_TRUE(engine::ReadSkipList(MailFolder() / engine::kSkipListFileName, skipped));
        EXPECT_EQ(skipped, c.skipList);
    }
}

// Each way the connection can fail names its cause and what to check, and never a secret.
TEST_F(Cli, ConnectionFailuresSayWhatHappenedAndWhatToCheck) {
    Configure(kUser.password, "INBOX");
    WriteMail("a.eml", Message("Subject: a\r\n"));
    // Sends a greeting in clear at once. A client that expects TLS from the first byte reads this
    // as a broken handshake, which is the failure wanted here.
    FakeImapServer plainText({Send("* OK plain IMAP ready")});
    // Each row breaks one thing only. The first two keep the right CA file and change the port,
    // and the last keeps the right port and names a CA file that is never created, so each cause
    // can be told from the others.
    const struct {
        const char* name;
        std::uint16_t port;
        std::filesystem::path trusted;
        std::string cause;
        std::string hint;
    } rows[] = {
        {"a port that speaks no TLS", plainText.Port(), Server().CaFile(),
         "postlift-cli: no TLS session with the IMAP server: TLS handshake with 127.0.0.1 failed",
         "hint: the port must speak TLS from its first byte (implicit TLS, usually 993)"},
        {"nothing listening", UnusedLoopbackPort(), Server().CaFile(),
         "postlift-cli: cannot reach the IMAP server: cannot connect to 127.0.0.1:",
         "hint: check the server's name and port ([Imap4] Host and Port"},
        {"a certificate from a CA nobody trusts", Server().Port(), m_folder / "no-such-ca.pem",
         "postlift-cli: the IMAP server's certificate is not trusted: TLS handshake with 127.0.0.1 failed: the "
         "server's certificate is not accepted: unable to get local issuer certificate",
         "hint: the system's trust store decides (/etc/ssl/certs; add a CA with update-ca-certificates), or the file "
         "that SSL_CERT_FILE names"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Run({"config", "set", "Imap4", "Port", std::to_string(row.port)}).exitCode, 0);
        // Set anew for every row and taken back at its end, so the trust of one row does not reach
        // the next.
        const ScopedEnv trust("SSL_CERT_FILE", row.trusted.string());
        // With --quiet the cause and the hint must still appear: it silences progress, not errors.
        const auto result = Run({"--quiet", "upload"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(row.cause), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(row.hint), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << "no upload began";
        EXPECT_EQ((result.out + result.err).find(kUser.password), std::string::npos) << "a password was printed";
    }
    EXPECT_TRUE(plainText.Finish().empty());
}

// verify answers "is everything there?" for every file of the source, whatever the progress files say.
TEST_F(Cli, VerifyFindsEveryFileOnTheServerAndNamesThoseThatAreNot) {
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"cli-verify"})) << Server().LastError();
    Configure(kUser.password, "cli-verify");
    // Every message has a Message-ID of its own, which tells apart files that differ in little
    // else.
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        WriteMail(n + ".eml", Message("Return-Path: <a@example.jp>\r\nMessage-ID: <" + n +
                                      "@example.jp>\r\nSubject: " + n + "\r\n"));
    }
    // This one has neither a Message-ID nor a Return-Path and comes out of a container, so verify
    // must recognize it on the server by other means.
    WriteMail("6.vmg",
              "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VBODY\r\nSubject: six\r\n\r\nbody\r\nEND:VBODY\r\nEND:VMSG\r\n");
    ASSERT_EQ(Run({"--quiet", "upload"}).exitCode, 0);

    const auto complete = Run({"--quiet", "verify"});
    EXPECT_EQ(complete.exitCode, 0) << complete.err;
    EXPECT_EQ(complete.out, "on the server: 6 of 6 files\n");

    const auto inspection = Inspect();
    const auto* box = inspection.Find("cli-verify");
    ASSERT_TRUE(box != nullptr);
    ASSERT_EQ(box->messages.size(), 6U);
    // Deletes behind the program's back with another client, so the progress files still say that
    // all was sent. The two positions, counted from 0, are the second and fourth messages, which
    // verify then names as 2.eml and 4.eml.
    ImapProbe remover({Server().Port(), Server().CaFile(), kUser.name, kUser.password, {}});
    ASSERT_TRUE(remover.Delete("cli-verify", {box->messages[1].uid, box->messages[3].uid}))
        << remover.LastFailure().message;

    const auto incomplete = Run({"--quiet", "verify"});
    EXPECT_EQ(incomplete.exitCode, 1) << incomplete.err;
    // Both lie before the mark: no upload lists them again by itself.
    EXPECT_EQ(incomplete.out,
              "2.eml\tcli-verify\tmissing, before the mark: `postlift-cli upload --recheck` sends it\n"
              "4.eml\tcli-verify\tmissing, before the mark: `postlift-cli upload --recheck` sends it\n"
              "on the server: 4 of 6 files; not there: 2\n");
    // The JSON form gives an object for files that are present too, so the loop picks the absent
    // ones by the "present" field instead of taking every line as a loss.
    const auto json = Run({"--quiet", "verify", "--json"});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    std::vector<std::string> absent;
    std::istringstream lines(json.out);
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        EXPECT_EQ(object.at("mailbox"), "cli-verify");
        if (!object.at("present").get<bool>()) absent.push_back(object.at("file"));
    }
    EXPECT_EQ(absent, (std::vector<std::string>{"2.eml", "4.eml"}));

    // A file added later whose name sorts before the mark: only a recheck sends it, with the two lost ones, and
    // nothing twice.
    WriteMail("0.eml", Message("Return-Path: <a@example.jp>\r\nMessage-ID: <0@example.jp>\r\nSubject: 0\r\n"));
    // The mark stands at 6.vmg, the last name. 0.eml sorts before it, as do the two deleted ones,
    // so a plain upload sees nothing to do.
    EXPECT_EQ(Run({"--quiet", "upload"}).out.rfind("uploaded: 0 (", 0), 0U);
    // Of the seven files, 0, 2 and 4 are missing and get sent, while 1, 3, 5 and 6 are found: 3
    // uploaded and 4 already there. The final verify has to count 7 of 7.
    const auto recheck = Run({"--quiet", "upload", "--recheck"});
    EXPECT_EQ(recheck.exitCode, 0) << recheck.err;
    EXPECT_EQ(recheck.out.rfind("uploaded: 3 (", 0), 0U) << recheck.out;
    EXPECT_NE(recheck.out.find("already on the server: 4,"), std::string::npos) << recheck.out;
    EXPECT_EQ(Run({"--quiet", "verify"}).out, "on the server: 7 of 7 files\n");
}

TEST_F(Cli, UploadTakesAnFtpSourceWithTheStoredConnectionData) {
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"cli-ftp"})) << Server().LastError();
    Configure(kUser.password, "cli-ftp");
    FtpServer ftp;
    const FtpServerOptions options;
    POSTLIFT_START_SERVER(ftp, options);
    // The password is not in this list, because config set refuses one given as an argument;
    // SetSecret stores it further down.
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"Host", "127.0.0.1"}, {"Port", std::to_string(ftp.Port())}, {"User", options.user}, {"Passive", "1"}}) {
        const auto result = Run({"config", "set", "Ftp", key, value});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // 1 makes the FTP server the only source, so the local mail folder plays no part in this test.
    ASSERT_EQ(Run({"config", "set", "EmlFile", "Place", "1"}).exitCode, 0);
    const std::string mail = Message("Return-Path: <a@example.jp>\r\nSubject: over ftp\r\n");
    ASSERT_TRUE(ftp.PutFile("1.eml", mail));

    // The mailbox names need no listing: labels does not even log in to the FTP source.
    SetSecret("Ftp", "Passwd", options.password);
    const auto labels = Run({"labels"});
    EXPECT_EQ(labels.exitCode, 0) << labels.err;
    EXPECT_NE(labels.out.find("cli-ftp"), std::string::npos) << labels.out;
    // The right password is already stored at this point, so an attempt to log in would succeed
    // and show up in the server's log. With a wrong one, the missing words would prove nothing.
    EXPECT_EQ(ReadBytes(ftp.LogFile()).find("logged in"), std::string::npos) << ReadBytes(ftp.LogFile());

    SetSecret("Ftp", "Passwd", "not the password");
    const auto refused = Run({"upload"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    // 530 is the FTP server's reply to a refused login. It is passed on in the message, and the
    // run ends with 2 since no list of files can be had.
    EXPECT_NE(refused.err.find("ファイル一覧(FTP) - 接続できませんでした(CODE=530)"), std::string::npos) << refused.err;
    EXPECT_EQ((refused.out + refused.err).find("not the password"), std::string::npos) << "a password was printed";

    SetSecret("Ftp", "Passwd", options.password);
    const auto result = Run({"upload"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind("uploaded: 1 (", 0), 0u) << result.out;
    const auto inspection = Inspect();
    ASSERT_TRUE(inspection.Find("cli-ftp") != nullptr);
    ASSERT_EQ(inspection.Find("cli-ftp")->messages.size(), 1u);
    EXPECT_EQ(inspection.Find("cli-ftp")->messages[0].bytes, mail);
    // The mark is written beside the source files, in the export folder on the FTP server, so a
    // later run from there can go on from it.
    EXPECT_EQ(engine::ReadUploadMark(ftp.ExportDir() / engine::kUploadMarkFileName), "1.eml");
}

TEST_F(Cli, InterruptEndsTheRunWithConsistentProgressFiles) {
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"cli-stop"})) << Server().LastError();
    Configure(kUser.password, "cli-stop");
    // The signal always comes before the end: from the first success on the test reads none of the program's
    // output, so once the pipe is full (64 KiB, beside at most as much read with the first success) the program
    // waits in its next status line. The status lines of 2,000 files (some 90 bytes each) are more than both.
    constexpr int kFiles = 2000;
    // The leading zeros make the order of the names the order of the numbers, so a mark at
    // 0137.eml stands for files 1 to 137. Without them 10.eml would sort before 2.eml and the
    // checks at the end would fail.
    const auto nameOf = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.eml", i);
        return std::string(name);
    };
    // The number in the subject makes every file different, although the letter of the body
    // repeats after 26 files. The set of stored messages below needs that.
    for (int i = 1; i <= kFiles; ++i) {
        WriteMail(nameOf(i), Message("Return-Path: <a@example.jp>\r\nSubject: mail " + std::to_string(i) + "\r\n",
                                     std::string(2000, static_cast<char>('a' + i % 26)) + "\r\n"));
    }

    // Started through CliChild and not Run, because the test has to send a signal while the
    // program is still at work.
    CliChild child;
    ASSERT_TRUE(child.Start({POSTLIFT_CLI_PATH, "--ini", Ini().string(), "upload"}, ""));
    ASSERT_TRUE(child.WaitForError("アップロード成功", 60s)) << child.Error();
    child.Signal(SIGINT);
    ProcessResult result;
    // Taking the rest of the output lets a program that waits on the full pipe go on, notice the
    // signal and end in order. Ending by itself is what lets it write the mark and the summary.
    ASSERT_TRUE(child.Finish(result, 60s)) << "ended by the signal itself: " << result.err;
    // 130 is 128 + 2, the number of SIGINT, the value a shell reports for an interrupted command.
    // Here the program returns it itself.
    EXPECT_EQ(result.exitCode, 130) << result.err;
    EXPECT_NE(result.err.find("処理を中断しました"), std::string::npos) << result.err;

    // Everything up to the mark is on the server, and nothing after it.
    const std::string mark = engine::ReadUploadMark(MailFolder() / engine::kUploadMarkFileName);
    ASSERT_FALSE(mark.empty());
    // The first four characters of the mark are the file's number: "0137.eml" gives 137.
    const int marked = std::stoi(mark.substr(0, 4));
    EXPECT_LT(marked, kFiles) << "the run was interrupted, not finished";
    const auto inspection = Inspect();
    const auto* box = inspection.Find("cli-stop");
    ASSERT_TRUE(box != nullptr);
    // The server may hold neither fewer messages than the mark says, which would be lost mail, nor
    // more, which the next run could send again.
    ASSERT_EQ(box->messages.size(), static_cast<std::size_t>(marked));
    // Over several connections the server stores them in its own order: each file up to the mark, once.
    std::set<std::string> stored;
    // A set drops duplicates. As the mailbox holds exactly as many messages as there are files up
    // to the mark, and all files differ, finding each of them means that each is there once and
    // nothing else is.
    for (const auto& message : box->messages) stored.insert(message.bytes);
    for (int i = 1; i <= marked; ++i) EXPECT_TRUE(stored.contains(ReadBytes(MailFolder() / nameOf(i)))) << nameOf(i);
    // The summary of an interrupted run has to name the same number as the mark and the server, so
    // all three agree on where the next run starts.
    EXPECT_NE(result.out.find("uploaded: " + std::to_string(marked) + " ("), std::string::npos) << result.out;
}

}  // namespace
}  // namespace postlift::test
