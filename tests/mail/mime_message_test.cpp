/*
 * Pins down what MimeMessage reads from a mail file and what it may change when it saves one. The
 * reading tests write bytes to a temporary folder, load them and compare header text, subject,
 * address lists, body or date. The saving tests go on to change address lists or encode 8-bit
 * fields, save the message, compare the raw bytes and load the copy again, because both the bytes
 * and their meaning have to hold. Edits show in the object at once but reach a file only through
 * SaveToFile. kMultipart is shared by several tests whose expected strings repeat its fields, so a
 * change to it has to be carried into them.
 */
#include "mail/mime_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "common/utf.h"
#include "support/temp_folder.h"

using namespace std::string_literals;

namespace postlift::mail {

// GoogleTest finds this by argument-dependent lookup when it prints a mismatch. It has to stay
// outside the unnamed namespace below, which that lookup does not search.
void PrintTo(const MailAddress& address, std::ostream* out) {
    *out << '{' << address.Name << ", " << address.Address << '}';
}

namespace {

using ::testing::IsEmpty;

// Gives the tests a folder and a short way to turn bytes into a loaded message.
class MimeMessageTest : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT can only stand in a function returning void, so after a failed
    // load the test goes on with whatever message is left. Without a name, each call writes the
    // same message.eml again; one test later reads that file to see that the source is unchanged.
    MimeMessage Load(const std::string& bytes, std::string_view name = "message.eml") const {
        MimeMessage message;
        EXPECT_TRUE(message.LoadFromFile(m_folder.Write(name, bytes)));
        return message;
    }

    // GoogleTest makes a new fixture object for each test, so each starts with its own folder. The
    // tests that count directory entries depend on this.
    test::TempFolder m_folder;
};

// Everything after the first blank line: what a save must keep byte for byte.
std::string AfterHeaderBlock(const std::string& bytes) {
    // The result begins with the CR LF that ends the last field, so the blank line is compared
    // too. Bytes with LF line ends alone hold no such sequence and give an empty string, so a
    // comparison through this helper means something only for CR LF messages.
    const std::size_t blank = bytes.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : bytes.substr(blank);
}

TEST_F(MimeMessageTest, HeaderFieldIsTheFirstFieldRawAndUnfolded) {
    const auto message = Load(
        "Received: from a\r\n"
        "SUBJECT: first =?UTF-8?B?5pel5pys?=\r\n"
        "Subject: second\r\n"
        "X-Folded: one\r\n two\r\n\tthree\r\n"
        "Content-Type: text/plain;\r\n charset=us-ascii\r\n"
        "X-Shift-Jis: \x93\xFA\x96\x7B\r\n"
        "X-Empty:\r\n"
        "\r\n"
        "body\r\n");
    // X-Fold is missing although X-Folded exists, so names have to match whole, not by their
    // beginning. Unfolding takes out only the line break: the blank or tab that began the next
    // line stays, which is why the value reads "one two", a tab, then "three". Encoded words are
    // not decoded here; that is left to Subject.
    const struct {
        const char* name;
        const char* field;
        std::string value;
    } rows[] = {
        {"first of two, name without case", "subject", "first =?UTF-8?B?5pel5pys?="},
        {"folding removed, blanks kept", "X-FOLDED", "one two\tthree"},
        {"content field of the body part", "Content-Type", "text/plain; charset=us-ascii"},
        {"undeclared 8-bit read as CP932", "X-Shift-Jis", "日本"},
        {"empty field", "X-Empty", ""},
        {"missing field", "X-Fold", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(message.HeaderField(row.field), row.value);
    }
    EXPECT_THAT(message.HeaderText(), ::testing::StartsWith("Received: from a\r\nSUBJECT: first"));
    // HeaderText keeps the names and line breaks as written but converts undeclared 8-bit bytes,
    // here 93 FA 96 7B to 日本.
    EXPECT_THAT(message.HeaderText(), ::testing::HasSubstr("X-Shift-Jis: 日本\r\nX-Empty:"));
}

TEST_F(MimeMessageTest, SubjectIsDecodedToUtf8) {
    // Adjacent words have to be joined as bytes before conversion. The first ISO-2022-JP word of
    // the split row switches to two-byte characters and ends without switching back, so the
    // second, "$G$9", reads as です only when it continues the first.
    const struct {
        const char* name;
        std::string field;  // empty: no Subject field
        std::string subject;
    } rows[] = {
        {"ISO-2022-JP encoded word", "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "日本語"},
        {"Shift_JIS encoded word", "=?Shift_JIS?B?k/qWe4zq?=", "日本語"},
        {"Shift_JIS quoted-printable word", "=?SHIFT_JIS?Q?=93=FA=96=7B?= x", "日本 x"},
        {"adjacent words joined", "=?UTF-8?B?5pel?=\r\n =?UTF-8?B?5pys?=", "日本"},
        {"UTF-8 split after a padded word", "=?UTF-8?B?5YaZ5w==?=\r\n =?UTF-8?B?nJ8=?=", "写真"},
        {"ISO-2022-JP split inside a Q word",
         "=?ISO-2022-JP?Q?=1B$B<L=3F=3F?=\r\n =?ISO-2022-JP?Q?$G$9=1B(B?=", "写真です"},
        {"raw 8-bit Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
        {"raw UTF-8", "日本語", "日本語"},
        {"no Subject", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty row leaves the whole field out, which is not the same as a Subject field
        // without a value.
        const std::string subject = row.field.empty() ? "" : "Subject: " + row.field + "\r\n";
        EXPECT_EQ(Load("From: a@example.jp\r\n" + subject + "\r\nbody\r\n").Subject(), row.subject);
    }
}

TEST_F(MimeMessageTest, InvalidEncodedWordsGiveValidUtf8) {
    // Each word is broken in its own way: no base64 at all, an unknown charset, no terminator, the
    // byte FF that UTF-8 never contains, an ISO-2022-JP escape with no characters after it, two
    // such bad bytes in a Q word, and an empty charset.
    for (const char* word : {"=?UTF-8?B?####?=", "=?X-UNKNOWN?Q?abc?=", "=?UTF-8?B?5pel",
                             "=?UTF-8?B?/w==?=", "=?ISO-2022-JP?B?GyRC?=", "=?UTF-8?Q?=FF=FE?=", "=??B?5pel?="}) {
        SCOPED_TRACE(word);
        // The same word stands in the subject and in a display name, because a broken name must
        // not cost the address behind it. The tail shows that the text after the word survives as
        // well.
        const auto message = Load("Subject: "s + word + " tail\r\nFrom: " + word + " <a@example.jp>\r\n\r\nbody\r\n");
        const std::string subject = message.Subject();
        EXPECT_TRUE(common::IsValidUtf8(subject)) << subject;
        EXPECT_THAT(subject, ::testing::HasSubstr("tail"));
        const auto from = message.Addresses(AddressField::From);
        // ASSERT, since the lines below index the first entry.
        ASSERT_EQ(from.size(), 1u);
        EXPECT_TRUE(common::IsValidUtf8(from[0].Name));
        EXPECT_EQ(from[0].Address, "a@example.jp");
    }
}

TEST_F(MimeMessageTest, AddressListsAreReadWithoutLosingAnAddress) {
    const struct {
        const char* name;
        std::string fields;
        AddressField field;
        std::vector<MailAddress> entries;
    } rows[] = {
        {"name and address", "From: Taro <taro@example.jp>", AddressField::From, {{"Taro", "taro@example.jp"}}},
        {"comma inside quotes",
         "To: a@example.jp, \"Yamada, Taro\" <t@example.jp>",
         AddressField::To,
         {{"", "a@example.jp"}, {"Yamada, Taro", "t@example.jp"}}},
        {"ISO-2022-JP name",
         "Cc: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <y@example.jp>",
         AddressField::Cc,
         {{"山田", "y@example.jp"}}},
        {"raw Shift_JIS name", "From: \x8E\x52\x93\x63 <y@example.jp>", AddressField::From, {{"山田", "y@example.jp"}}},
        {"name split into several words",
         "From: =?UTF-8?B?5YaZ5w==?=\r\n =?UTF-8?B?nJ8=?= <p@example.jp>",
         AddressField::From,
         {{"写真", "p@example.jp"}}},
        {"group flattened",
         "To: Team: a@example.jp, b@example.jp;, c@example.jp",
         AddressField::To,
         {{"", "a@example.jp"}, {"", "b@example.jp"}, {"", "c@example.jp"}}},
        {"empty group", "To: undisclosed-recipients:;", AddressField::To, {}},
        {"carrier addresses the parser rejects",
         "To: a@example.jp, taro..jiro@docomo.ne.jp,\r\n jiro.@docomo.ne.jp",
         AddressField::To,
         {{"", "a@example.jp"}, {"", "taro..jiro@docomo.ne.jp"}, {"", "jiro.@docomo.ne.jp"}}},
        {"rejected address with a name",
         "From: \"Ta \\\"ro\\\"\" <taro..jiro@docomo.ne.jp>",
         AddressField::From,
         {{"Ta \"ro\"", "taro..jiro@docomo.ne.jp"}}},
        {"rejected address in a group",
         "Bcc: Friends: x..y@docomo.ne.jp, b@example.jp;",
         AddressField::Bcc,
         {{"", "x..y@docomo.ne.jp"}, {"", "b@example.jp"}}},
        {"two fields of a name",
         "To: a@example.jp\r\nTo: b@example.jp",
         AddressField::To,
         {{"", "a@example.jp"}, {"", "b@example.jp"}}},
        {"field of another list", "To: a@example.jp", AddressField::Cc, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows hold their fields without the last line end; it is added here, in front of Subject.
        EXPECT_EQ(Load(row.fields + "\r\nSubject: s\r\n\r\nbody\r\n").Addresses(row.field), row.entries);
    }
}

// Needs no file, as RenderAddresses is called without an object. The names come out as readable
// UTF-8, not as encoded words, so the result is for display and not for writing into a header. An
// entry with neither name nor address leaves no stray comma.
TEST(MimeMessageRender, RendersAsAHeaderShowsIt) {
    const struct {
        const char* name;
        std::vector<MailAddress> entries;
        std::string text;
    } rows[] = {
        {"empty list", {}, ""},
        {"bare address", {{"", "a@example.jp"}}, "a@example.jp"},
        {"names quoted, joined",
         {{"山田", "y@example.jp"}, {"", "a@example.jp"}},
         "\"山田\" <y@example.jp>, a@example.jp"},
        {"quote and backslash escaped", {{"a\"b\\c", "q@example.jp"}}, "\"a\\\"b\\\\c\" <q@example.jp>"},
        {"empty entries left out", {{"", ""}, {"", "a@example.jp"}, {"", ""}}, "a@example.jp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MimeMessage::RenderAddresses(row.entries), row.text);
    }
}

// A phone-style multipart message with a preamble, mixed line ends in its text, a base64 attachment and an
// epilogue: everything after the header block must survive a save untouched.
const std::string kMultipart =
    "Return-Path: <taro@example.jp>\r\n"
    "From: taro@example.jp\r\n"
    "To: hanako@example.jp,\r\n taro..jiro@docomo.ne.jp\r\n"
    "Cc: c@example.jp\r\n"
    "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"
    "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "\r\n"
    "\x1B$BF|K\\8l\x1B(B\r\nlone lf\nend\r\n"
    "--b1\r\n"
    "Content-Type: image/jpeg; name=\"p.jpg\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////\r\n"
    "--b1--\r\n"
    "epilogue\r\n";

TEST_F(MimeMessageTest, ChangedAddressesAreSavedAndTheRestKept) {
    auto message = Load(kMultipart);
    const std::vector<MailAddress> from = {{"山田 太郎", "taro@example.jp"}};
    // Neither local part with two dots may be altered: the quoted one keeps its quotes and the
    // bare one gets none.
    const std::vector<MailAddress> to = {
        {"", "\"hanako..x\"@docomo.ne.jp"}, {"Jiro", "taro..jiro@docomo.ne.jp"}, {"", "b@example.jp"}};
    const std::vector<MailAddress> bcc = {{"", "me@docomo.ne.jp"}};
    message.SetAddresses(AddressField::From, from);
    message.SetAddresses(AddressField::To, to);
    // An empty list takes the field out of the header. Bcc below is the opposite case: the source
    // has no such field, so one has to be added.
    message.SetAddresses(AddressField::Cc, {});
    message.SetAddresses(AddressField::Bcc, bcc);
    EXPECT_EQ(message.Addresses(AddressField::To), to) << "the object shows the change before it is saved";
    ASSERT_TRUE(message.SaveToFile(m_folder / "copy.eml"));

    const std::string saved = m_folder.Read("copy.eml");
    // The added Bcc field stands before the blank line, so the part compared here is the same in
    // both files.
    EXPECT_EQ(AfterHeaderBlock(saved), AfterHeaderBlock(kMultipart));
    EXPECT_THAT(saved, ::testing::StartsWith("Return-Path: <taro@example.jp>\r\nFrom: =?UTF-8?"))
        << "a changed field keeps its place";
    // One unbroken stretch is compared, so a Cc field left between To and Subject would fail it.
    // The new To line is 74 characters long and therefore stays on one line.
    EXPECT_THAT(saved, ::testing::HasSubstr(
                           "\r\nTo: \"hanako..x\"@docomo.ne.jp, Jiro <taro..jiro@docomo.ne.jp>, b@example.jp\r\n"
                           "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"
                           "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n"
                           "MIME-Version: 1.0\r\n"
                           "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
                           "Bcc: me@docomo.ne.jp\r\n\r\npreamble"))
        << "Cc removed, Bcc added at the end of the header block, the other fields untouched";
    EXPECT_EQ(test::ReadBytes(m_folder / "message.eml"), kMultipart) << "the source is untouched";

    // The copy is read by a new object, so nothing remembered from the edits can hide a mistake in
    // the written bytes.
    MimeMessage reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(m_folder / "copy.eml"));
    EXPECT_EQ(reloaded.Addresses(AddressField::From), from);
    EXPECT_EQ(reloaded.Addresses(AddressField::To), to);
    EXPECT_THAT(reloaded.Addresses(AddressField::Cc), IsEmpty());
    EXPECT_EQ(reloaded.HeaderField("Cc"), "");
    EXPECT_EQ(reloaded.Addresses(AddressField::Bcc), bcc);
    EXPECT_EQ(reloaded.HeaderField("Return-Path"), "<taro@example.jp>");
    EXPECT_EQ(reloaded.Subject(), "日本語");
    EXPECT_EQ(reloaded.BodyText(), "日本語\r\nlone lf\nend") << "the line end before a boundary is part of it";
}

// Raw 8-bit header bytes (Shift_JIS in phone mail) go out as encoded words of their charset, read back as the
// same text, with everything else of the file as it was.
TEST_F(MimeMessageTest, EightBitFieldsAreWrittenAsEncodedWordsThatReadTheSame) {
    const std::string sjis = "\x87\x40\x94\xD4";  // "①番": CP932 with a vendor character
    // 30 times 8 bytes make 240, too many for one encoded word, which may be 75 characters long.
    // The first word takes 42 bytes, or 56 characters of base64, and is 72 characters long with
    // its frame. One more two-byte character would make it 76, so the cut falls after 写.
    std::string longSjis;
    for (int i = 0; i < 30; ++i) longSjis += "\x8E\xCA\x90\x5E\x82\xC5\x82\xB7";  // "写真です"
    // Blanks between two encoded words are dropped on reading. A blank between an existing word
    // and raw bytes therefore has to move into the new word: IIdAlNQ= begins with the byte 20. Raw
    // bytes inside an address itself, or in a Content-Type parameter, are left as they are.
    const struct {
        const char* name;
        std::string fields;
        // When set, valid UTF-8 stays raw, but Shift_JIS bytes are still encoded.
        bool keepUtf8;
        std::string written;  // a part of the copy's header block; empty when nothing changes
    } rows[] = {
        {"Shift_JIS subject", "Subject: " + sjis + " photo\r\n", false, "Subject: =?Shift_JIS?B?h0CU1A==?= photo\r\n"},
        {"UTF-8 subject", "Subject: Re: 写真\r\n", false, "Subject: Re: =?UTF-8?B?5YaZ55yf?=\r\n"},
        {"UTF-8 kept for a server that takes it", "Subject: Re: 写真\r\n", true, ""},
        {"Shift_JIS encoded all the same", "Subject: " + sjis + "\r\n", true, "Subject: =?Shift_JIS?B?h0CU1A==?=\r\n"},
        {"long subject folded between whole characters", "Subject: " + longSjis + "\r\n", false,
         "Subject: =?Shift_JIS?B?jsqQXoLFgreOypBegsWCt47KkF6CxYK3jsqQXoLFgreOypBegsWCt47K?=\r\n"
         " =?Shift_JIS?B?kF6CxYK3"},
        {"quoted display name", "From: \"" + sjis + " x\" <a..b@docomo.ne.jp>\r\n", false,
         "From: =?Shift_JIS?B?h0CU1CB4?= <a..b@docomo.ne.jp>\r\n"},
        {"bare name and comment", "To: " + sjis + "<x@example.jp> (" + sjis + "), y@example.jp\r\n", false,
         "To: =?Shift_JIS?B?h0CU1A==?= <x@example.jp> (=?Shift_JIS?B?h0CU1A==?=),\r\n y@example.jp\r\n"},
        {"8-bit addresses stay", "To: " + sjis + "@example.jp, \"" + sjis + "\"@example.jp\r\n", false, ""},
        {"blank beside an encoded word survives", "Subject: =?UTF-8?B?5YaZ?= " + sjis + "\r\n", false,
         "Subject: =?UTF-8?B?5YaZ?= =?Shift_JIS?B?IIdAlNQ=?=\r\n"},
        {"structured fields stay", "Content-Type: text/plain; name=\"" + sjis + ".txt\"\r\n", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The body holds the same raw bytes as the fields, to show that encoding stops at the end
        // of the header block.
        const std::string bytes = "Message-ID: <1@example.jp>\r\n" + row.fields + "\r\nbody " + sjis + "\r\n";
        auto message = Load(bytes);
        // The return value tells whether a field was changed, so it has to be false for the rows
        // that expect no written text.
        EXPECT_EQ(message.EncodeEightBitFields(row.keepUtf8), !row.written.empty());
        ASSERT_TRUE(message.SaveToFile(m_folder / "copy.eml"));
        const std::string saved = m_folder.Read("copy.eml");
        if (row.written.empty()) {
            // With nothing to encode, the copy has to equal the source in full, header included.
            EXPECT_EQ(saved, bytes);
            continue;
        }
        EXPECT_THAT(saved, ::testing::HasSubstr(row.written));
        const std::string header = saved.substr(0, saved.find("\r\n\r\n"));
        // A row that expects a change must leave no 8-bit byte in its whole header. The test of
        // the top bit works whether char is signed or not.
        EXPECT_TRUE(std::all_of(header.begin(), header.end(), [](char c) { return (c & 0x80) == 0; })) << header;
        EXPECT_EQ(AfterHeaderBlock(saved), AfterHeaderBlock(bytes));

        MimeMessage copy;
        ASSERT_TRUE(copy.LoadFromFile(m_folder / "copy.eml"));
        // Compares what the copy reads with what the object itself reads after encoding.
        EXPECT_EQ(copy.Subject(), message.Subject());
        for (const AddressField field : {AddressField::From, AddressField::To}) {
            EXPECT_EQ(copy.Addresses(field), message.Addresses(field));
        }
    }
}

TEST_F(MimeMessageTest, LongListsAreFoldedBetweenAddresses) {
    auto message = Load("To: a@example.jp\r\n\r\nbody\r\n");
    std::vector<MailAddress> to;
    // The number in each name and address makes the entries differ, so one that is lost or out of
    // order shows up in the comparison below.
    for (int i = 0; i < 12; ++i)
        to.push_back({"山田 " + std::to_string(i), "user" + std::to_string(i) + "@example.jp"});
    message.SetAddresses(AddressField::To, to);
    ASSERT_TRUE(message.SaveToFile(m_folder / "copy.eml"));
    const std::string saved = m_folder.Read("copy.eml");
    // Steps from one CR LF to the next, so the length leaves out the line end. Text after the last
    // CR LF would not be measured; this message ends with one.
    for (std::size_t start = 0, end; (end = saved.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 78u) << saved.substr(start, end - start);
    }
    MimeMessage reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(m_folder / "copy.eml"));
    EXPECT_EQ(reloaded.Addresses(AddressField::To), to);
}

// Names the library's phrase encoder would garble: "=" left raw in a "Q" word (of non-ASCII text, of an over-long
// word), text that reads as an encoded word.
TEST_F(MimeMessageTest, EncodedNamesReadBackAsWritten) {
    // The second name has 102 characters, more than one encoded word can hold, so it has to be
    // split over several words and come back without added blanks. The last name mixes Japanese
    // with a long ASCII run and must not be cut inside a character.
    const std::vector<MailAddress> to = {
        {"Müller=Meier GmbH", "m@example.jp"},
        {"T" + std::string(100, '=') + "a", "t@example.jp"},
        {"x =?utf-8?q?a?= y", "x@example.jp"},
        {"=?ISO-2022-JP?B?GyRCOzNFｯBsoQg==?=", "y@example.jp"},
        {"長い名前の人" + std::string(60, 'x') + "です", "long@example.jp"},
    };
    auto message = Load("To: a@example.jp\r\n\r\nbody\r\n");
    message.SetAddresses(AddressField::To, to);
    ASSERT_TRUE(message.SaveToFile(m_folder / "copy.eml"));
    MimeMessage reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(m_folder / "copy.eml"));
    EXPECT_EQ(reloaded.Addresses(AddressField::To), to);
    const std::string saved = m_folder.Read("copy.eml");
    // The line limit holds here too, where a single name is longer than a line: the fold has to
    // come between the words of one name, not only between addresses.
    for (std::size_t start = 0, end; (end = saved.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 78u) << saved.substr(start, end - start);
    }
}

TEST_F(MimeMessageTest, SavingOverTheLoadedFileKeepsItsBody) {
    const auto path = m_folder.Write("mail.vmg.eml.tmp", kMultipart);
    MimeMessage message;
    ASSERT_TRUE(message.LoadFromFile(path));
    message.SetAddresses(AddressField::To, {{"", "me@docomo.ne.jp"}});
    // Source and target are the same path. The body comes from the loaded file, so it must not be
    // lost when that file is replaced.
    ASSERT_TRUE(message.SaveToFile(path));
    const std::string saved = test::ReadBytes(path);
    EXPECT_EQ(AfterHeaderBlock(saved), AfterHeaderBlock(kMultipart));
    EXPECT_THAT(saved, ::testing::HasSubstr("\r\nTo: me@docomo.ne.jp\r\n"));
    // The empty braces are the end iterator, so this counts the entries: only the message may be
    // there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 1) << "no temporary file left";
}

TEST_F(MimeMessageTest, AFieldIsAddedAtTheEndOfTheHeaderBlock) {
    // The new field takes the line ends the file already uses. A last field cut off without a line
    // end gets one first, or the new field would run into it. Text that holds no field counts as
    // body, so the field and a blank line go in front of it.
    const struct {
        const char* name;
        std::string source;
        std::string saved;
    } rows[] = {
        {"LF line ends", "Subject: s\nDate: Tue, 01 Jun 2010 08:05:09 +0900\n\nbody\n",
         "Subject: s\nDate: Tue, 01 Jun 2010 08:05:09 +0900\nFrom: me@docomo.ne.jp\n\nbody\n"},
        {"file ends inside the header block", "Subject: s", "Subject: s\r\nFrom: me@docomo.ne.jp\r\n"},
        {"no message at all", "just some text\r\n", "From: me@docomo.ne.jp\r\n\r\njust some text\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto message = Load(row.source);
        message.SetAddresses(AddressField::From, {{"", "me@docomo.ne.jp"}});
        ASSERT_TRUE(message.SaveToFile(m_folder / "copy.eml"));
        EXPECT_EQ(m_folder.Read("copy.eml"), row.saved);
    }
}

TEST_F(MimeMessageTest, HeaderInjectionThroughAnAddressIsNeutralised) {
    auto message = Load("Subject: s\r\n\r\nbody\r\n");
    // Written as they stand, the CR LF in the name would begin a Bcc field and the one in the
    // address an X-Injected field. The reloaded copy must show neither.
    message.SetAddresses(AddressField::To, {{"Evil\r\nBcc: x@example.jp", "a@example.jp\r\nX-Injected: 1"}});
    ASSERT_TRUE(message.SaveToFile(m_folder / "copy.eml"));
    MimeMessage reloaded;
    ASSERT_TRUE(reloaded.LoadFromFile(m_folder / "copy.eml"));
    EXPECT_EQ(reloaded.HeaderField("X-Injected"), "");
    EXPECT_THAT(reloaded.Addresses(AddressField::Bcc), IsEmpty());
    // The entry itself has to remain. Only the count is compared, so the text that the name and
    // address end up with is left open.
    EXPECT_EQ(reloaded.Addresses(AddressField::To).size(), 1u);
}

TEST_F(MimeMessageTest, SaveFailsCleanlyAndKeepsFileModes) {
    const auto message = Load(kMultipart);
    // Two targets that cannot be written: one whose parent folder does not exist, and below it one
    // that is a folder itself and has to stay a folder.
    EXPECT_FALSE(message.SaveToFile(m_folder / "missing folder" / "copy.eml"));
    std::filesystem::create_directory(m_folder / "a folder");
    EXPECT_FALSE(message.SaveToFile(m_folder / "a folder"));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "a folder"));
    // The two entries are message.eml, written by Load, and "a folder". The count has to come
    // before the successful saves, which add files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 2) << "no temporary file left";

    ASSERT_TRUE(message.SaveToFile(m_folder / "new.eml"));
    // The mode is set by chmod so that the umask has no say in it. A save over an existing file
    // has to leave it with that mode, not with the one a newly made file would get.
    const auto shared = m_folder.Write("shared.eml", "old");
    ::chmod(shared.c_str(), 0644);
    ASSERT_TRUE(message.SaveToFile(shared));
    EXPECT_EQ(std::filesystem::status(shared).permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0644));
}

TEST_F(MimeMessageTest, BodyTextIsDecoded) {
    // The line end before a boundary belongs to the boundary, so "first" and "nested" are joined
    // by an added CR LF. In the unterminated message no boundary follows, and "cut off" keeps its
    // own. Text labelled us-ascii that holds 8-bit bytes is read as Shift_JIS. A lone html part is
    // returned with its tags, a lone binary part as empty text.
    const struct {
        const char* name;
        std::string message;
        std::string text;
    } rows[] = {
        {"quoted-printable",
         "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "=E6=97=A5=E6=9C=AC soft=\r\nbreak\r\n",
         "日本 softbreak\r\n"},
        {"base64",
         "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n5pel5pys6Kqe\r\n",
         "日本語"},
        {"ISO-2022-JP", "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\x1B$BF|K\\8l\x1B(B\r\n", "日本語\r\n"},
        {"Shift_JIS", "Content-Type: text/plain; charset=Shift_JIS\r\n\r\n\x93\xFA\x96\x7B\x8C\xEA", "日本語"},
        {"8-bit Shift_JIS labelled us-ascii", "Content-Type: text/plain; charset=us-ascii\r\n\r\n\x93\xFA\x96\x7B",
         "日本"},
        {"no Content-Type", "Subject: s\r\n\r\nhello\r\n", "hello\r\n"},
        {"single html part", "Content-Type: text/html\r\n\r\n<p>hi</p>", "<p>hi</p>"},
        {"single binary part", "Content-Type: application/octet-stream\r\n\r\nbytes", ""},
        {"alternative: the plain part",
         "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
         "--b\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n",
         "plain"},
        {"mixed: inline plain parts joined, attachments left out",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
         "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\nattached\r\n"
         "--b\r\nContent-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\nContent-Type: text/plain\r\n\r\n"
         "nested\r\n--c--\r\n--b--\r\n",
         "first\r\nnested"},
        {"unterminated multipart",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ncut off\r\n",
         "cut off\r\n"},
        {"multipart without text",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: image/png\r\n\r\n"
         "x\r\n--b--\r\n",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Load(row.message).BodyText(), row.text);
    }
}

TEST_F(MimeMessageTest, DateIsTheParsedInstant) {
    // 08:05:09 at +0900 is 23:05:09 UTC on the day before, or 1275347109. The same wall time at
    // -0500 is 13:05:09 UTC, 14 hours or 50400 seconds later, which gives 1275397509.
    const struct {
        const char* name;
        std::string field;  // empty: no Date field
        bool valid;
        std::time_t utc;
    } rows[] = {
        {"numeric zone", "Tue, 01 Jun 2010 08:05:09 +0900 (JST)", true, 1275347109},
        {"west of utc", "Tue, 01 Jun 2010 08:05:09 -0500", true, 1275397509},
        {"GMT", "1 Jun 2010 08:05:09 GMT", true, 1275379509},
        {"unreadable", "yesterday", false, 0},
        {"no Date", "", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string date = row.field.empty() ? "" : "Date: " + row.field + "\r\n";
        const auto message = Load("From: a@example.jp\r\n" + date + "\r\nbody\r\n");
        std::time_t utc = 0;
        EXPECT_EQ(message.DateInstant(utc), row.valid);
        EXPECT_EQ(utc, row.utc);
        // Date gives the same instant in the form FromTimeT makes, and 0 when there is no readable
        // date, so a caller that has to tell the two apart needs DateInstant.
        EXPECT_EQ(message.Date(), row.valid ? FromTimeT(row.utc) : 0);
    }
}

// Whatever a file holds, it loads, every text is valid UTF-8, and an unchanged save gives the same bytes back.
TEST_F(MimeMessageTest, HostileFilesLoadAndSaveUnchanged) {
    std::string garbage;
    // The factor is odd, so any 256 steps in a row give each byte value once, NUL, CR and LF among
    // them. 4096 steps make 16 such rounds, and the bytes are the same on every run.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    std::string manyFields;
    for (int i = 0; i < 10000; ++i)
        manyFields += "X-Line-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
    // The row with NUL bytes needs its s suffix: without it the string would end at the first NUL
    // and the rest of the message would not be tested.
    const struct {
        const char* name;
        std::string fileName;
        std::string bytes;
    } rows[] = {
        {"garbage bytes", "garbage.eml", garbage},
        {"empty file", "empty.eml", ""},
        {"no fields at all", "text.eml", "just some text\r\nand more\r\n"},
        {"10,000 header lines", "many.eml", manyFields + "\r\nbody\r\n"},
        {"unterminated multipart", "cut.eml",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ncut"},
        {"multipart without boundary", "nob.eml", "Content-Type: multipart/mixed\r\n\r\n--x\r\ntext\r\n"},
        {"NUL bytes and invalid words", "nul.eml", "Subject: a\0b =?UTF-8?B?/w==?=\r\nFrom: <>\r\n\r\nx\0y\r\n"s},
        {"LF line ends", "lf.eml", "From: a@example.jp\nSubject: s\n\nline\n"},
        {"spaces and quotes in the name", "it's a \"mail\" 1.eml", "Subject: s\r\n\r\nbody\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto message = Load(row.bytes, row.fileName);
        for (const std::string& text : {message.Subject(), message.HeaderText(), message.BodyText(),
                                        message.HeaderField("Subject"), message.HeaderField("From")}) {
            EXPECT_TRUE(common::IsValidUtf8(text));
        }
        for (const auto field : {AddressField::From, AddressField::To, AddressField::Cc, AddressField::Bcc}) {
            for (const MailAddress& entry : message.Addresses(field)) {
                EXPECT_TRUE(common::IsValidUtf8(entry.Name) && common::IsValidUtf8(entry.Address));
            }
        }
        // No setter has been called, so the save has to give back the bytes as they were, even
        // where the reading above replaced or decoded something.
        ASSERT_TRUE(message.SaveToFile(m_folder / "copy.eml"));
        EXPECT_EQ(m_folder.Read("copy.eml"), row.bytes);
    }
    // Looks up the last of the 10,000 fields, in other case, so a limit on how many fields are
    // read would show.
    EXPECT_EQ(Load(manyFields + "\r\n").HeaderField("x-line-9999"), "value 9999");
}

TEST_F(MimeMessageTest, OnlyAnOpenableFileLoads) {
    // Starts from a loaded message, to show that a failed load does not leave the old content
    // behind.
    MimeMessage message = Load("Subject: earlier\r\n\r\nbody\r\n");
    EXPECT_FALSE(message.LoadFromFile(m_folder / "missing.eml"));
    EXPECT_EQ(message.Subject(), "") << "a failed load leaves an empty message";
    EXPECT_FALSE(message.LoadFromFile(m_folder.Path()));
    const auto fifo = m_folder / "fifo.eml";
    // Opening a FIFO to read normally waits for a writer, and none comes here. A load that simply
    // opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(message.LoadFromFile(fifo)) << "a FIFO neither loads nor hangs";
}

TEST_F(MimeMessageTest, MessagesOnSeveralThreadsAtOnce) {
    const auto path = m_folder.Write("m.eml", kMultipart);
    std::vector<std::thread> threads;
    // One counter for each thread, sized before the first one starts. Each thread writes only its
    // own element, so no lock is needed, and the counters are read after the joins.
    std::vector<int> failures(4, 0);
    for (std::size_t t = 0; t < failures.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest outlives them.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Each of the 200 loads has an object of its own. Only the file and whatever state
                // lies beneath MimeMessage are shared, and that is what the test exercises.
                MimeMessage message;
                const bool ok = message.LoadFromFile(path) && message.Subject() == "日本語" &&
                                message.BodyText() == "日本語\r\nlone lf\nend" &&
                                message.Addresses(AddressField::To).size() == 2;
                failures[t] += ok ? 0 : 1;
            }
        });
    }
    // A std::thread destroyed while still joinable ends the process, so no early return may come
    // between starting the threads and this line.
    for (auto& thread : threads) thread.join();
    EXPECT_THAT(failures, ::testing::Each(0));
}

}  // namespace
}  // namespace postlift::mail
