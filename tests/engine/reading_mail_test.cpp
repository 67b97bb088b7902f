// Mail folders as users have them: special files among the mail, mailbox names with blanks. Against a real
// Dovecot, with an independent client counting what the server holds.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/imap_suite.h"
#include "engine/progress/progress_files.h"

namespace postlift::test {
namespace {

class ReadingMail : public ImapSuite<ReadingMail> {
public:
    static constexpr bool kLiteralPlus = true;
};

class ReadingMailWithoutBinary : public ImapSuite<ReadingMailWithoutBinary> {
public:
    static constexpr bool kLiteralPlus = true;
    static DovecotOptions Options() {
        DovecotOptions options = ImapSuite::Options();
        options.binary = false;
        return options;
    }
};

// The bytes of every message the server keeps for the user, whatever FETCH would show of them (which NUL may not
// travel in). Maildir keeps lines ended by LF alone: they are given back with CR LF.
std::vector<std::string> StoredFiles(const std::filesystem::path& maildir) {
    std::vector<std::string> stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(maildir)) {
        const auto folder = entry.path().parent_path().filename();
        if (!entry.is_regular_file() || (folder != "cur" && folder != "new")) continue;
        std::string message;
        for (const char c : ReadBytes(entry.path())) message += c == '\n' ? std::string("\r\n") : std::string(1, c);
        stored.push_back(message);
    }
    return stored;
}

const std::string kNulMessage =
    Message("Return-Path: <a@example.jp>\r\nSubject: nul\r\nMessage-ID: <nul@example.jp>\r\n",
            std::string("NUL here: \0\0 end\r\n", 18));

// One file that cannot be read must not keep every other file from the server.
TEST_F(ReadingMail, SpecialAndUnreadableFilesDoNotStopTheRun) {
    CreateMailboxes({"special"});
    m_engine->SetLabelRcv("special");
    WriteMail("a.eml", Received("a"));
    ASSERT_EQ(::mkfifo((MailFolder() / "b.eml").c_str(), 0600), 0);
    std::filesystem::create_symlink(MailFolder() / "missing", MailFolder() / "c.eml");
    std::filesystem::create_directory(MailFolder() / "d.eml");
    WriteBytes(m_folder / "elsewhere.eml", Received("e"));
    std::filesystem::create_symlink(m_folder / "elsewhere.eml", MailFolder() / "e.eml");
    WriteMail("f.eml", Received("f"));
    WriteMail("g.eml", Received("g"));

    // f.eml goes between the listing and its reading.
    m_engine->OnFileList = [this](TWorkerThread&, TEmlFileList&) {
        std::filesystem::remove(MailFolder() / "f.eml");
        m_dispatcher.Post([this] { m_engine->Execute_FileUpload(); });
    };
    m_engine->Execute_FileList();
    RunUntilIdle();

    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.eml", "e.eml", "f.eml", "g.eml"}));
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_TRUE(HasStatus("ファイル情報 - \"f.eml\" を読み込めませんでした"));
    EXPECT_TRUE(HasStatus("IMAP4 - \"f.eml\" を読み込めませんでした"));
    EXPECT_EQ(StatesOf("f.eml"), std::vector<int32_t>{-1});
    std::vector<std::string> skipped;
    ASSERT_TRUE(engine::ReadSkipList(MailFolder() / engine::kSkipListFileName, skipped));
    EXPECT_EQ(skipped, std::vector<std::string>{"f.eml"});
    EXPECT_EQ(engine::ReadUploadMark(MailFolder() / engine::kUploadMarkFileName), "g.eml");
    const auto inspection = Inspect();
    ASSERT_TRUE(inspection.Find("special"));
    EXPECT_EQ(inspection.Find("special")->messages.size(), 3u);
}

// A phone's export of a whole folder in one file: each message is its own, with its own date and mailbox.
TEST_F(ReadingMail, EachMessageOfAMultiMessageVmessageFileIsUploadedOnItsOwn) {
    CreateMailboxes({"vmg-in", "vmg-out"});
    m_engine->SetLabelRcv("vmg-in");
    m_engine->SetLabelSnd("vmg-out");
    const auto block = [](const std::string& headers) {
        return "BEGIN:VMSG\rVERSION:1.1\rBEGIN:VENV\rBEGIN:VBODY\r" + headers +
               "\rbody\rEND:VBODY\rEND:VENV\rEND:VMSG\r";
    };
    const std::string text =
        block("Return-Path: <a@example.jp>\rDate: Tue, 01 Jun 2010 08:05:09 +0900\rSubject: first\r") +
        block("From: me@example.jp\rTo: a@example.jp\rDate: Wed, 02 Jun 2010 09:00:00 +0900\rSubject: second\r") +
        block("Return-Path: <b@example.jp>\rDate: Thu, 03 Jun 2010 10:30:00 +0900\rSubject: third\r");
    std::string utf16 = "\xFF\xFE";
    for (const char c : text) {
        utf16 += c;
        utf16 += '\0';
    }
    WriteMail("box.vmg", utf16);
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_EQ(Listed(), std::vector<std::string>{"box.vmg"});
    EXPECT_EQ(engine::ReadUploadMark(MailFolder() / engine::kUploadMarkFileName), "box.vmg");

    const auto dates = [this](const std::string& box) {
        std::vector<std::string> found;
        const auto inspection = Inspect();
        for (const auto& message : inspection.Find(box)->messages) found.push_back(message.internalDateUtc);
        return found;
    };
    const std::vector<std::string> received = {"2010-05-31T23:05:09Z", "2010-06-03T01:30:00Z"};
    const std::vector<std::string> sent = {"2010-06-02T00:00:00Z"};
    EXPECT_EQ(dates("vmg-in"), received);
    EXPECT_EQ(dates("vmg-out"), sent);

    // A run that died while the file was being sent: each message already there is found, none sent twice.
    WriteBytes(MailFolder() / engine::kUploadMarkFileName, "[file]\r\ninflight=box.vmg\r\n");
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_EQ(dates("vmg-in"), received);
    EXPECT_EQ(dates("vmg-out"), sent);
}

// NUL bytes may not travel in a plain literal: to a server with BINARY they go as a literal8 and are kept byte for
// byte; elsewhere the message is sent all the same, and its item says that the server may have changed them.
TEST_F(ReadingMail, NulBytesReachAServerWithBinaryUnchanged) {
    CreateMailboxes({"nul"});
    m_engine->SetLabelRcv("nul");
    WriteMail("n.eml", kNulMessage);
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    const auto stored = StoredFiles(Server().MaildirOf(kUser.name));
    EXPECT_EQ(std::count(stored.begin(), stored.end(), kNulMessage), 1) << testing::PrintToString(stored);
    EXPECT_FALSE(m_engine->EmlFileList().front()->NulBytesMayChange());
}

TEST_F(ReadingMailWithoutBinary, NulBytesToAServerWithoutBinaryAreSentAndSaidToMayChange) {
    CreateMailboxes({"nul"});
    m_engine->SetLabelRcv("nul");
    WriteMail("n.eml", kNulMessage);
    WriteMail("plain.eml", Received("plain"));
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    EXPECT_TRUE(m_engine->EmlFileList()[0]->NulBytesMayChange());
    EXPECT_FALSE(m_engine->EmlFileList()[1]->NulBytesMayChange());
    EXPECT_TRUE(
        HasStatus("IMAP4 - \"n.eml\" holds NUL bytes: this server (no BINARY) may store other bytes in their "
                  "place"));
}

// Blanks at the ends of a mailbox name are part of it: trimmed, the name would not be found and the run would stop.
TEST_F(ReadingMail, AMailboxNameWithOuterBlanksIsATarget) {
    CreateMailboxes({" padded box "});
    m_engine->SetLabelRcv(" padded box ");
    WriteMail("a.eml", Received("a"));
    ListAndUpload();
    EXPECT_EQ(m_uploadDone, std::optional<bool>(true));
    const auto inspection = Inspect();
    ASSERT_TRUE(inspection.Find(" padded box "));
    EXPECT_EQ(inspection.Find(" padded box ")->messages.size(), 1u);
}

}  // namespace
}  // namespace postlift::test
