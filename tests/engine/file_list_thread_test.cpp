/*
 * Runs the listing stage of an engine over mail files in a temp folder, then checks which files it
 * chose, their order, the prepared items and the status texts. A test writes files, hands over the
 * mailboxes, filters or contacts the listing works with, calls RunListing and reads the results
 * through Item or the recorded lists. RunListing starts the stage directly and pumps the
 * dispatcher until it ends, so settings and hand-overs must come first. A hook in the list handler
 * lets a test act between the listing of names and the reading of files.
 */
#include "engine/listing/file_list_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "engine/engine_fixture.h"
#include "engine/progress/progress_files.h"
#include "support/scoped_env.h"

namespace postlift::test {
namespace {

// The header text must end with its own CRLF: the one added here forms the blank line that
// separates headers from body.
std::string Message(const std::string& headers, const std::string& body = "hello\r\n") {
    return headers + "\r\n" + body;
}

class Listing : public EngineFixture {
protected:
    // The base class has already built the engine when this body runs, before the settings file
    // exists, so the file is written first and then loaded explicitly.
    Listing() {
        std::filesystem::create_directory(MailFolder());
        m_folder.Write("postlift.ini", "[EmlFile]\r\nFolder=" + MailFolder().string() + "\r\n");
        EXPECT_TRUE(m_engine->LoadConfig());
        m_engine->OnFileList = [this](TWorkerThread& sender, TEmlFileList& list) {
            ++m_fileListCount;
            m_totalFileCount = dynamic_cast<TPostliftFileListThread&>(sender).TotalFileCount();
            for (const auto& item : list) m_listed.push_back(item->SrcFileName());
            // Runs after the names are recorded, so a hook that stops the engine or deletes a file
            // does not alter m_listed.
            if (m_onFileList) m_onFileList(list);
        };
        m_engine->OnFileData = [this](TWorkerThread&, TEmlFileItem& item) {
            m_ready.push_back(item.SrcFileName());
            if (m_onFileData) m_onFileData(item);
        };
    }

    std::filesystem::path MailFolder() const { return m_folder / "mail"; }
    void WriteMail(const std::string& name, const std::string& bytes) { WriteBytes(MailFolder() / name, bytes); }

    // The recorded lists and counts are not reset here; a test that runs twice and compares them
    // must clear them itself.
    void RunListing() {
        m_engine->Start_ListFile();
        RunPreparation();
    }

    // Throws when the name is not listed, so the test fails with that name instead of going on
    // with a missing item. The reference is to the engine's own item, so look it up again after
    // another run.
    TEmlFileItem& Item(const std::string& name) {
        for (auto& item : m_engine->EmlFileList()) {
            if (item->SrcFileName() == name) return *item;
        }
        throw std::runtime_error("no item " + name);
    }

    int m_fileListCount = 0;
    int m_totalFileCount = -1;
    std::vector<std::string> m_listed;
    std::vector<std::string> m_ready;
    std::function<void(TEmlFileList&)> m_onFileList;
    std::function<void(TEmlFileItem&)> m_onFileData;
};

// Four mail files plus postlift.lst and postlift.skp give the total of 6. The mark b.eml also
// holds back b.EML, so case does not count; d.txt fails the masks; a.eml, on the skip list,
// returns when skipped files are included.
TEST_F(Listing, MarkSkipListAndMasksChooseTheFiles) {
    for (const auto* name : {"a.eml", "b.EML", "c.vmg", "d.txt"}) WriteMail(name, Message("Subject: x\r\n"));
    ASSERT_TRUE(engine::RecordUploaded(MailFolder() / "postlift.lst", "b.eml"));
    ASSERT_TRUE(engine::AppendToSkipList(MailFolder() / "postlift.skp", "a.eml"));

    for (const bool includeSkipFile : {true, false}) {
        SCOPED_TRACE(includeSkipFile);
        m_listed.clear();
        m_engine->SetIncludeSkipFile(includeSkipFile);
        RunListing();
        const std::vector<std::string> expected =
            includeSkipFile ? std::vector<std::string>{"a.eml", "c.vmg"} : std::vector<std::string>{"c.vmg"};
        EXPECT_EQ(m_listed, expected);
        EXPECT_EQ(m_totalFileCount, 6) << "every file counts, the progress files too";
    }
}

// Read as "no mark", a mark file that exists but cannot be read would send the whole folder again.
TEST_F(Listing, AnUnreadableMarkFileEndsTheListing) {
    WriteMail("a.eml", Message("Subject: x\r\n"));
    // A directory by that name exists but cannot be read as a file, whatever rights the test runs
    // with.
    std::filesystem::create_directory(MailFolder() / "postlift.lst");
    RunListing();
    EXPECT_EQ(m_fileListCount, 0);
    EXPECT_TRUE(m_engine->EmlFileList().empty());
    const auto statuses = Statuses();
    const StatusText refusal{
        "ファイル一覧 - \"" + (MailFolder() / "postlift.lst").string() + "\" を読み込めませんでした", 0};
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), refusal), statuses.end());
    EXPECT_EQ(EndOfCancelCount(), 1);
}

// Without its private temporary folder the engine would write downloads and conversions into the working directory.
TEST_F(Listing, WithoutATemporaryFolderNothingIsListed) {
    // TMPDIR names what is about to become a regular file, so no folder can be created under it.
    // It is set before ResetEngine so that the new engine meets it, and the engine's temp path is
    // then expected to be empty.
    const ScopedEnv tmpdir("TMPDIR", (MailFolder() / "a.eml").string());
    WriteMail("a.eml", Message("Subject: x\r\n"));
    ResetEngine();
    ASSERT_TRUE(m_engine->TempDirectory().empty());
    m_engine->SetDataFolder(MailFolder().string());
    RunListing();
    EXPECT_EQ(m_fileListCount, 0);
    EXPECT_EQ(Statuses().back(), (StatusText{"ファイル一覧 - 一時フォルダを作成できませんでした", 0}));
    EXPECT_EQ(EndOfCancelCount(), 1);
}

TEST_F(Listing, ItemsComeInUploadMarkOrderAndAreReady) {
    for (const auto* name : {"0003.eml", "0001.EML", "0010.vmg", "0002.eml"}) {
        WriteMail(name, Message("Subject: x\r\nDate: Tue, 01 Jun 2010 08:05:09 +0900\r\n"));
    }
    RunListing();
    const std::vector<std::string> order = {"0001.EML", "0002.eml", "0003.eml", "0010.vmg"};
    EXPECT_EQ(m_listed, order);
    EXPECT_EQ(m_ready, order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& item = *m_engine->EmlFileList()[i];
        EXPECT_EQ(item.ItemIndex(), static_cast<int32_t>(i));
        EXPECT_TRUE(item.Standby());
    }
    // Compares the full sequence, so a status text added or moved anywhere in the listing fails
    // here. The list is announced complete before the first file is read; then each file gives a
    // start and an end text.
    EXPECT_EQ(Statuses(), (std::vector<StatusText>{
                              {"ファイル一覧 - 取得中...", 0},
                              {"ファイル一覧 - 取得完了(4/4)", 12},
                              {"ファイル情報 - [1/4]\"0001.EML\" 取得中...", -1},
                              {"ファイル情報 - [1/4]\"0001.EML\" 取得完了", -1},
                              {"ファイル情報 - [2/4]\"0002.eml\" 取得中...", -1},
                              {"ファイル情報 - [2/4]\"0002.eml\" 取得完了", -1},
                              {"ファイル情報 - [3/4]\"0003.eml\" 取得中...", -1},
                              {"ファイル情報 - [3/4]\"0003.eml\" 取得完了", -1},
                              {"ファイル情報 - [4/4]\"0010.vmg\" 取得中...", -1},
                              {"ファイル情報 - [4/4]\"0010.vmg\" 取得完了", -1},
                          }));
    EXPECT_EQ(EndOfCancelCount(), 0);
}

// The filter label work is matched to the mailbox Work. Gone is not among the mailboxes handed
// over, so sent.eml drops to the label set for sent mail, and nodate.eml, which matches neither
// filter, lands in INBOX.
TEST_F(Listing, PreparesEachItem) {
    engine::ServerMailboxes mailboxes;
    mailboxes.names = {"INBOX", "Work", "Sent"};
    m_engine->HandOverMailboxes(std::move(mailboxes));
    m_engine->SetLabelSnd("Sent");
    engine::FiltersAndContacts found;
    found.filters.push_back(std::make_unique<TEmlFilterItem>("Target=Subject;MatchStr=work;Imap4Label=work"));
    found.filters.push_back(std::make_unique<TEmlFilterItem>("Target=Subject;MatchStr=lost;Imap4Label=Gone"));
    m_engine->HandOverFiltersAndContacts(std::move(found));
    WriteMail("received.eml", Message("Return-Path: <a@example.jp>\r\nFrom: \"Sato\" <sato@example.jp>\r\n"
                                      "Date: Tue, 01 Jun 2010 08:05:09 +0900 (JST)\r\n"
                                      "Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= work\r\n"));
    // This message has no Return-Path, unlike the other two, and is the one expected to count as
    // sent; its To addresses are then shown in place of From.
    WriteMail("sent.eml", Message("From: me@example.jp\r\nTo: a@example.jp, B <b@example.jp>\r\n"
                                  "Date: Tue, 01 Jun 2010 08:05:09 GMT\r\nSubject: lost label\r\n"));
    WriteMail("nodate.eml", Message("Return-Path: <a@example.jp>\r\nSubject: plain\r\n"));
    RunListing();

    const auto& received = Item("received.eml");
    EXPECT_FALSE(received.IsSend());
    EXPECT_EQ(received.Subject(), "日本 work");
    EXPECT_EQ(received.LabelName(), "work") << "the filter's own spelling, found in the server's list without case";
    EXPECT_EQ(received.MsgDateStr(), "01-Jun-2010 08:05:09 +0900");
    EXPECT_NE(received.MsgDate(), 0);
    EXPECT_EQ(received.FromOrTo(), "\"Sato\" <sato@example.jp>");
    EXPECT_EQ(received.UploadFileName(), (MailFolder() / "received.eml").string());
    EXPECT_FALSE(received.UploadFileIsTemp());
    EXPECT_GT(received.Size(), 0);

    const auto& sent = Item("sent.eml");
    EXPECT_TRUE(sent.IsSend());
    EXPECT_EQ(sent.LabelName(), "Sent") << "a mailbox missing on the server falls back to the default";
    EXPECT_EQ(sent.MsgDateStr(), "01-Jun-2010 08:05:09 +0000") << "a zone in letters gives its offset";
    EXPECT_EQ(sent.FromOrTo(), "a@example.jp, \"B\" <b@example.jp>");

    // A message without a date is still prepared: its time is 0 and its date text empty, so
    // neither may be taken for a real date.
    const auto& noDate = Item("nodate.eml");
    EXPECT_EQ(noDate.MsgDate(), 0);
    EXPECT_EQ(noDate.MsgDateStr(), "");
    EXPECT_EQ(noDate.LabelName(), "INBOX");
}

// A date with its zone reads the same on any machine; one without takes the machine's zone, and the history says
// so, as it does for a date taken from a Received field.
TEST_F(Listing, DateStringsFollowTheirZoneOrSayWhereTheyCameFrom) {
    WriteMail("a.eml", Message("Date: Tue, 01 Jun 2010 08:05:09 +0900 (JST)\r\n"));
    WriteMail("b.eml", Message("Date: Mon, 31 May 2010 23:30:00 -0500\r\n"));
    WriteMail("c.eml", Message("Date: Tue, 01 Jun 2010 08:05:09\r\n"));
    WriteMail("d.eml", Message("Received: by mx.example.jp; Tue, 01 Jun 2010 08:05:09 +0900\r\n"));
    // The offset applies to c.eml alone, which has no zone: 08:05:09 gets -0400 in New York, on
    // summer time on 1 June, +0900 in Tokyo and +0000 in UTC. The other three keep the offset
    // written in the message.
    for (const auto& [zone, offset] :
         {std::pair{"America/New_York", "-0400"}, {"Asia/Tokyo", "+0900"}, {"UTC", "+0000"}}) {
        SCOPED_TRACE(zone);
        // Changing the environment does not by itself make the C library reread the zone, hence
        // tzset here and once more after the loop, when this scope has ended.
        const ScopedEnv tz("TZ", zone);
        ::tzset();
        RunListing();
        EXPECT_EQ(Item("a.eml").MsgDateStr(), "01-Jun-2010 08:05:09 +0900");
        EXPECT_EQ(Item("b.eml").MsgDateStr(), "31-May-2010 23:30:00 -0500");
        EXPECT_EQ(Item("c.eml").MsgDateStr(), std::string("01-Jun-2010 08:05:09 ") + offset);
        EXPECT_EQ(Item("d.eml").MsgDateStr(), "01-Jun-2010 08:05:09 +0900");
    }
    ::tzset();
    const auto statuses = Statuses();
    const StatusText local{
        "ファイル情報 - \"c.eml\" its Date field names no time zone known here: read as this "
        "machine's local time (TZ)",
        -1};
    const StatusText received{
        "ファイル情報 - \"d.eml\" it has no usable Date field: the date of its newest Received "
        "field is its date",
        -1};
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), local), statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), received), statuses.end());
}

TEST_F(Listing, ConvertsVMessageFiles) {
    // The message is what stands between BEGIN:VBODY and END:VBODY, so the temp copy must equal
    // this text byte for byte. y.vmg has no such markers and is taken as a plain message without a
    // copy; empty.vmg has the outer envelope but no VBODY, and so fails.
    const std::string body = "From: a@docomo.ne.jp\r\nSubject: vmg\r\n\r\ntext\r\n";
    WriteMail("x.vmg", "BEGIN:VMSG\r\nVERSION:1.1\r\nBEGIN:VBODY\r\n" + body + "END:VBODY\r\nEND:VMSG\r\n");
    WriteMail("y.vmg", Message("Subject: no markers\r\n"));
    WriteMail("Z.VMG", "BEGIN:VBODY\r\nSubject: upper\r\n\r\nEND:VBODY\r\n");
    WriteMail("empty.vmg", "BEGIN:VMSG\r\nVERSION:1.1\r\nX-IRMC-BOX:INBOX\r\nEND:VMSG\r\n");
    WriteMail("zero.eml", "");
    RunListing();

    const auto& converted = Item("x.vmg");
    EXPECT_TRUE(converted.UploadFileIsTemp());
    EXPECT_EQ(converted.UploadFileName(),
              (std::filesystem::path(m_engine->TempDirectory()) / "x.vmg.eml.tmp").string());
    EXPECT_EQ(ReadBytes(converted.UploadFileName()), body);
    EXPECT_EQ(converted.Subject(), "vmg");

    EXPECT_FALSE(Item("y.vmg").UploadFileIsTemp());
    EXPECT_EQ(Item("y.vmg").Subject(), "no markers");
    EXPECT_TRUE(Item("Z.VMG").UploadFileIsTemp()) << "converted whatever the extension's case";
    EXPECT_EQ(Item("Z.VMG").Subject(), "upper");
    // Never sent: each is a failed item with its reason.
    EXPECT_EQ(Item("empty.vmg").ReadError(), "it is a vMessage file that holds no message");
    EXPECT_EQ(Item("zero.eml").ReadError(), "it is empty (0 bytes): there is no message to send");
}

TEST_F(Listing, ContactNamesGoIntoARewrittenCopy) {
    m_engine->SetGmailContactUse(true);
    engine::FiltersAndContacts found;
    found.contacts.push_back(std::make_unique<TGoogleContactItem>("taro@example.jp", "山田 太郎", "\t"));
    m_engine->HandOverFiltersAndContacts(std::move(found));
    const std::string original = Message("Return-Path: <taro@example.jp>\r\nFrom: taro@example.jp\r\nSubject: hi\r\n");
    WriteMail("a.eml", original);
    WriteMail("a.vmg", Message("Return-Path: <taro@example.jp>\r\nFrom: taro@example.jp\r\nSubject: vmg\r\n"));
    RunListing();

    const auto& eml = Item("a.eml");
    EXPECT_TRUE(eml.UploadFileIsTemp());
    EXPECT_EQ(std::filesystem::path(eml.UploadFileName()).parent_path(), m_engine->TempDirectory());
    EXPECT_EQ(eml.FromOrTo(), "\"山田 太郎\" <taro@example.jp>");
    EXPECT_NE(ReadBytes(eml.UploadFileName()).find("taro@example.jp"), std::string::npos);
    EXPECT_EQ(ReadBytes(MailFolder() / "a.eml"), original) << "the source file is never changed";
    EXPECT_NE(Item("a.vmg").UploadFileName(), eml.UploadFileName()) << "copies of a.eml and a.vmg must not collide";
}

// Raw 8-bit header bytes go out as encoded words (in a copy), unless the server takes them or the user keeps them.
TEST_F(Listing, RawHeaderBytesGoIntoAnEncodedCopyUnlessTheServerOrTheSettingTakesThem) {
    const std::string sjis = Message("Subject: \x87\x40\x94\xD4\r\n");  // "①番" in Shift_JIS
    const std::string utf8 = Message("Subject: ①番\r\n");
    // Raw Shift_JIS is copied even for a server that takes UTF-8 headers, because its bytes are
    // not UTF-8. UTF-8 text goes to such a server straight from the source file, and with the
    // setting on Shift_JIS too is left as it is.
    const struct {
        const char* name;
        const std::string& file;
        bool serverTakesUtf8;
        bool keepRawHeaders;
        bool copied;
    } rows[] = {
        {"Shift_JIS", sjis, false, false, true},
        {"Shift_JIS to a UTF-8 server", sjis, true, false, true},
        {"UTF-8", utf8, false, false, true},
        {"UTF-8 to a UTF-8 server", utf8, true, false, false},
        {"kept by the setting", sjis, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder, and the settings are written and loaded again
        // because KeepRawHeaders differs between rows.
        std::filesystem::remove_all(MailFolder());
        std::filesystem::create_directory(MailFolder());
        m_folder.Write("postlift.ini", "[EmlFile]\r\nFolder=" + MailFolder().string() +
                                           "\r\n[EmlSend]\r\nKeepRawHeaders=" + (row.keepRawHeaders ? "1" : "0") +
                                           "\r\n");
        ASSERT_TRUE(m_engine->LoadConfig());
        engine::ServerMailboxes mailboxes;
        mailboxes.takesUtf8Headers = row.serverTakesUtf8;
        m_engine->HandOverMailboxes(std::move(mailboxes));
        WriteMail("a.eml", row.file);
        RunListing();
        const auto& item = Item("a.eml");
        EXPECT_EQ(item.Subject(), "①番") << "the listing shows the text either way";
        EXPECT_EQ(item.UploadFileIsTemp(), row.copied);
        const std::string sent = ReadBytes(item.UploadFileName());
        EXPECT_EQ(sent.starts_with("Subject: =?"), row.copied) << sent;
        EXPECT_EQ(ReadBytes(MailFolder() / "a.eml"), row.file);
    }
}

TEST_F(Listing, BadInputIsListedAndPreparedWithoutChangingTheSource) {
    std::string headers;
    for (int i = 0; i < 10000; ++i) headers += "X-Line-" + std::to_string(i) + ": value\r\n";
    // The first entry gives its length explicitly, since its leading zero byte would otherwise
    // make an empty string. The last has raw Shift_JIS bytes in its file name as well as its
    // subject, so the name must be carried as bytes.
    const std::map<std::string, std::string> files = {
        {"garbage.eml", std::string("\x00\xff\xfe\x01binary\x00\r\n\x80", 14)},
        {"empty.eml", ""},
        {"many headers.eml", Message(headers + "Subject: many\r\n")},
        {"unterminated \"multipart\".eml",
         Message("Content-Type: multipart/mixed; boundary=b\r\n", "--b\r\nContent-Type: text/plain\r\n\r\npart")},
        {"bad words.eml", Message("Subject: =?ISO-2022-JP?B?!!!?= =?x?Q?=ZZ?=\r\n")},
        {"sjis-\x93\xfa\x96\x7b.eml", Message("Subject: \x93\xfa\x96\x7b\r\n")},
    };
    for (const auto& [name, bytes] : files) WriteMail(name, bytes);
    RunListing();

    ASSERT_EQ(m_engine->EmlFileList().size(), files.size());
    // Standby means finished with, not fit to send: the empty file reaches it too. Looking the
    // name up with at throws if the engine changed its bytes.
    for (const auto& item : m_engine->EmlFileList()) {
        SCOPED_TRACE(item->SrcFileName());
        EXPECT_TRUE(item->Standby());
        EXPECT_EQ(ReadBytes(MailFolder() / item->SrcFileName()), files.at(item->SrcFileName()));
    }
    EXPECT_EQ(Item("many headers.eml").Subject(), "many");
    EXPECT_EQ(Item("sjis-\x93\xfa\x96\x7b.eml").Subject(), "日本");
}

// The items a stop leaves unread are ready as not prepared: an upload beside the listing skips them, unrecorded,
// instead of waiting for them, and the next listing takes them again.
TEST_F(Listing, AStopRequestLeavesTheRestUnread) {
    for (const auto* name : {"1.eml", "2.eml", "3.eml"}) WriteMail(name, Message("Subject: x\r\n"));
    // The hand-over waits for this handler: the stop comes before any file is read.
    m_onFileList = [this](TEmlFileList&) { m_engine->Cancel(ThreadSelection::Preparation); };
    RunListing();
    EXPECT_TRUE(m_ready.empty()) << "no row hears of a file after the stop";
    for (const auto* name : {"1.eml", "2.eml", "3.eml"}) {
        EXPECT_TRUE(Item(name).Standby()) << name;
        // A stop is told through FetchError, while a file that was tried and failed reports
        // through ReadError.
        EXPECT_EQ(Item(name).FetchError(), "the listing was stopped before it read this file") << name;
    }
    EXPECT_EQ(EndOfCancelCount(), 1);
    const auto texts = StatusTexts();
    EXPECT_EQ(texts.back(), "処理を中断しました");
    // The names had all been listed before the stop, so the completion text is present, with the
    // stop text after it.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ファイル一覧 - 取得完了(3/3)"), texts.end());
}

// One file that cannot be read must not keep the files after it from the upload.
TEST_F(Listing, AFileThatVanishesBecomesAFailedItemAndThePassGoesOn) {
    for (const auto* name : {"1.eml", "2.eml", "3.eml"}) WriteMail(name, Message("Subject: x\r\n"));
    // Deletes the file after its name was listed and before it is read, the gap in which a real
    // file could vanish.
    m_onFileList = [this](TEmlFileList&) { std::filesystem::remove(MailFolder() / "2.eml"); };
    RunListing();
    // Unlike after a stop, the failed file still raises its event. The pass counts as complete, so
    // the cancel event below stays silent.
    EXPECT_EQ(m_ready, (std::vector<std::string>{"1.eml", "2.eml", "3.eml"}));
    EXPECT_EQ(Item("1.eml").ReadError(), "");
    EXPECT_EQ(Item("2.eml").ReadError(), "cannot open it: No such file or directory");
    EXPECT_TRUE(Item("3.eml").Standby());
    EXPECT_EQ(EndOfCancelCount(), 0);
    const auto texts = StatusTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ファイル情報 - \"2.eml\" を読み込めませんでした"), texts.end());
}

// Ending early raises the cancel event even though no stop was requested, and no list event comes.
// The sole status shows that the folder is checked before the usual start text is given.
TEST_F(Listing, MissingFolderEndsTheRun) {
    m_engine->SetDataFolder((m_folder / "nowhere").string());
    RunListing();
    EXPECT_EQ(StatusTexts(), (std::vector<std::string>{"ファイル一覧 - フォルダが見つかりません"}));
    EXPECT_EQ(m_fileListCount, 0);
    EXPECT_EQ(EndOfCancelCount(), 1);
}

// An empty result is a normal end: the list event comes once with no items, and the cancel event
// does not. The text file fails the masks but counts in the total, hence 0/1.
TEST_F(Listing, EmptyFolderGivesAnEmptyList) {
    WriteMail("notes.txt", "x");
    RunListing();
    EXPECT_EQ(m_fileListCount, 1);
    EXPECT_TRUE(m_listed.empty());
    EXPECT_EQ(StatusTexts().back(), "ファイル一覧 - 取得完了(0/1)");
    EXPECT_EQ(EndOfCancelCount(), 0);
}

TEST_F(Listing, TenThousandFiles) {
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        // Zero padding to five digits makes name order equal number order, so the last item is
        // 09999.eml with subject 9999.
        std::snprintf(name, sizeof name, "%05d.eml", i);
        WriteMail(name, Message("Subject: " + std::to_string(i) + "\r\n"));
    }
    RunListing();
    ASSERT_EQ(m_engine->EmlFileList().size(), 10000u);
    EXPECT_EQ(m_ready.size(), 10000u);
    EXPECT_EQ(m_engine->EmlFileList().back()->Subject(), "9999");
    // Index 1 is the completion text, after the start text at index 0; its counts are grouped in
    // thousands.
    EXPECT_EQ(StatusTexts()[1], "ファイル一覧 - 取得完了(10,000/10,000)");
}

}  // namespace
}  // namespace postlift::test
