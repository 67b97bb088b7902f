/*
 * Writes vMessage files into temporary folders, converts them, and compares the returned paths and
 * the bytes of the written files with fixed expectations. ConvertVmgToEml reports through its
 * returned path, where an empty string means failure, while ConvertVmgToEmls returns a bool and
 * fills a list of paths. Both are given the source file first and the folder for the results
 * second. Line ends come out as CR LF whatever the source used.
 */
#include "mail/vmessage.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

using namespace std::string_literals;

namespace postlift::mail {
namespace {

struct ConvertRow {
    const char* name;
    std::string vmg;
    std::string eml;  // empty: no file expected
};

TEST(ConvertVmgToEml, KeepsTheLinesBetweenTheMarkers) {
    const std::string sjisSubject = "Subject: \x93\xFA\x96\x7B\r\n";
    // In the row with doubled markers, the first begin and the last end delimit the text, so the
    // inner marker lines stay in the message and "trailer" is lost. Some literals are split
    // because a hex escape takes in every hex digit that follows: the B of BEGIN would otherwise
    // join the byte before it. The UTF-16 row needs the s suffix, since a plain literal would end
    // at its first NUL. Its bytes E5 65 are the unit 0x65E5, which is E6 97 A5 in UTF-8.
    const ConvertRow rows[] = {
        {"crlf", "BEGIN:VMSG\r\nBEGIN:VBODY\r\nSubject: hi\r\n\r\nbody\r\nEND:VBODY\r\nEND:VMSG\r\n",
         "Subject: hi\r\n\r\nbody\r\n"},
        {"lf lines end in crlf", "BEGIN:VBODY\nSubject: hi\n\nbody\nEND:VBODY\n", "Subject: hi\r\n\r\nbody\r\n"},
        {"cr-only lines end in crlf", "BEGIN:VBODY\rSubject: hi\r\rbody\rEND:VBODY\r", "Subject: hi\r\n\r\nbody\r\n"},
        {"first begin, last end", "BEGIN:VBODY\r\nBEGIN:VBODY\r\nEND:VBODY\r\nx\r\nEND:VBODY\r\ntrailer\r\n",
         "BEGIN:VBODY\r\nEND:VBODY\r\nx\r\n"},
        {"shift_jis bytes pass through", "BEGIN:VBODY\r\n" + sjisSubject + "END:VBODY\r\n", sjisSubject},
        {"utf-8 byte-order mark dropped",
         "\xEF\xBB\xBF"
         "BEGIN:VBODY\r\nSubject: hi\r\nEND:VBODY\r\n",
         "Subject: hi\r\n"},
        {"utf-16 becomes utf-8",
         "\xFF\xFE"
         "B\0E\0G\0I\0N\0:\0V\0B\0O\0D\0Y\0\r\0\n\0\xE5\x65\r\0\n\0E\0N\0D\0:\0V\0B\0O\0D\0Y\0"s,
         "\xE6\x97\xA5\r\n"},
        {"no begin marker", "Subject: hi\r\n\r\nbody\r\nEND:VBODY\r\n", ""},
        {"no end marker", "BEGIN:VBODY\r\nSubject: hi\r\n", ""},
        {"nothing between the markers", "BEGIN:VBODY\r\nEND:VBODY\r\n", ""},
        {"markers are whole lines with their case", "begin:vbody\r\nBEGIN:VBODY \r\nx\r\nEND:VBODY\r\n", ""},
        {"empty file", "", ""},
    };
    for (const ConvertRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row matters because the rows share one file name: a result left
        // by an earlier row could be mistaken for this one's.
        const test::TempFolder folder;
        const auto vmg = folder.Write("mail.vmg", row.vmg);
        const std::string result = ConvertVmgToEml(vmg, folder.Path());
        if (row.eml.empty()) {
            EXPECT_EQ(result, "");
            EXPECT_FALSE(std::filesystem::exists(folder / "mail.vmg.eml.tmp"));
        } else {
            EXPECT_EQ(result, (folder / "mail.vmg.eml.tmp").string());
            EXPECT_EQ(test::ReadBytes(result), row.eml);
        }
        EXPECT_EQ(test::ReadBytes(vmg), row.vmg) << "the source is never changed";
    }
}

// A phone's export of a whole folder: three messages in one file, UTF-16LE with a byte-order mark, CR-only lines.
TEST(ConvertVmgToEmls, MakesOneMessageOfEachBlock) {
    const auto block = [](const std::string& subject) {
        return "BEGIN:VMSG\rVERSION:1.1\rBEGIN:VENV\rBEGIN:VBODY\rSubject: " + subject +
               "\r\rtext\rEND:VBODY\r"
               "END:VENV\rEND:VMSG\r";
    };
    std::string utf16 = "\xFF\xFE";
    // A zero byte after each character makes little-endian UTF-16 only because the text is pure
    // ASCII: B becomes 42 00.
    for (const char c : block("one") + block("two") + "BEGIN:VMSG\rEND:VMSG\r" + block("three")) {
        utf16 += c;
        utf16 += '\0';
    }
    const test::TempFolder folder;
    const auto vmg = folder.Write("box.vmg", utf16);
    std::vector<std::string> paths;
    ASSERT_TRUE(ConvertVmgToEmls(vmg, folder.Path(), paths));
    // The number in a name is the block's position in the file, not a count of the results. The
    // third block has no body, so 3 is skipped and the last message is number 4.
    ASSERT_EQ(paths, (std::vector<std::string>{(folder / "box.vmg.1.eml.tmp").string(),
                                               (folder / "box.vmg.2.eml.tmp").string(),
                                               (folder / "box.vmg.4.eml.tmp").string()}))
        << "the block without a body gives no message";
    EXPECT_EQ(test::ReadBytes(paths[0]), "Subject: one\r\n\r\ntext\r\n");
    EXPECT_EQ(test::ReadBytes(paths[2]), "Subject: three\r\n\r\ntext\r\n");

    // One block is today's single message, under today's name.
    const auto single = folder.Write("one.vmg", block("one"));
    // The list still holds three paths from the call before, so this also checks that old entries
    // are replaced, not added to.
    ASSERT_TRUE(ConvertVmgToEmls(single, folder.Path(), paths));
    EXPECT_EQ(paths, std::vector<std::string>{(folder / "one.vmg.eml.tmp").string()});

    // A message that cannot be written fails the whole file, rather than leave it out unseen.
    EXPECT_FALSE(ConvertVmgToEmls(vmg, folder / "missing", paths));
    EXPECT_TRUE(paths.empty());
}

TEST(ConvertVmgToEml, NamesTheResultAfterTheWholeFileName) {
    const test::TempFolder source;
    const test::TempFolder temp;
    // Blanks and both kinds of quotes must survive in the name, and the suffix is added after .vmg
    // instead of replacing it. Separate folders show that the result goes to the second argument's
    // folder, not beside the source.
    const auto vmg = source.Write("it's a \"mail\" 1.vmg", "BEGIN:VBODY\r\nSubject: hi\r\nEND:VBODY\r\n");
    const std::string result = ConvertVmgToEml(vmg, temp.Path());
    EXPECT_EQ(result, (temp / "it's a \"mail\" 1.vmg.eml.tmp").string());
    EXPECT_EQ(test::ReadBytes(result), "Subject: hi\r\n");
}

TEST(ConvertVmgToEml, FailsWithoutAResult) {
    const test::TempFolder folder;
    const auto vmg = folder.Write("mail.vmg", "BEGIN:VBODY\r\nSubject: hi\r\nEND:VBODY\r\n");
    EXPECT_EQ(ConvertVmgToEml(folder / "missing.vmg", folder.Path()), "");
    EXPECT_EQ(ConvertVmgToEml(folder.Path(), folder.Path()), "") << "a folder is no vMessage file";
    // The source is a valid message here, so only the missing target folder can cause the failure.
    EXPECT_EQ(ConvertVmgToEml(vmg, folder / "no such folder"), "");
}

}  // namespace
}  // namespace postlift::mail
