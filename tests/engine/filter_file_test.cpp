/*
 * Checks how filter lines are kept in a file beside the settings file: its name, the bytes written
 * and the lines read back. Each test that touches the disk makes its own TempFolder, so none sees
 * another's files. Writing has one format, while reading accepts several encodings and line ends.
 */
#include "engine/contacts/filter_file.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

using postlift::engine::FilterFileNameFor;
using postlift::engine::ReadFilterFile;
using postlift::engine::WriteFilterFile;
using postlift::test::TempFolder;

TEST(FilterFile, NamedAfterTheSettingsFile) {
    EXPECT_EQ(FilterFileNameFor("/opt/postlift/postlift.ini"), "/opt/postlift/postlift.flt");
    // With no extension to replace, .flt is appended.
    EXPECT_EQ(FilterFileNameFor("/home/u/settings"), "/home/u/settings.flt");
}

TEST(FilterFile, WritesCrLfLinesAndReadsThemBackWithEmptyLines) {
    TempFolder folder;
    const auto path = folder / "postlift.flt";
    const std::vector<std::string> lines = {"Caption=a", "", "Caption=日本;Imap4Label=b"};
    ASSERT_TRUE(WriteFilterFile(path, lines));
    // The last line ends in a break too, and reading must not turn that into a fourth, empty line.
    EXPECT_EQ(folder.Read("postlift.flt"), "Caption=a\r\n\r\nCaption=日本;Imap4Label=b\r\n");
    std::vector<std::string> back;
    ASSERT_TRUE(ReadFilterFile(path, back));
    EXPECT_EQ(back, lines);
}

TEST(FilterFile, ReadsLegacyEncodingsAndLineEnds) {
    TempFolder folder;
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The line ends differ as well: CRLF, LF, then a lone CR. The s suffix keeps the zero bytes of
    // the UTF-16 text.
    const std::vector<Case> cases = {
        {"Shift_JIS", "Caption=\x93\xfa\x96\x7b\r\nCaption=x\r\n"},
        {"UTF-8 with BOM",
         "\xef\xbb\xbf"
         "Caption=日本\nCaption=x"},
        {"UTF-16LE with BOM",
         "\xff\xfe"
         "C\0a\0p\0t\0i\0o\0n\0=\0\xe5\x65\x2c\x67\r\0C\0a\0p\0t\0i\0o\0n\0=\0x\0"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        ASSERT_TRUE(ReadFilterFile(folder.Write("f.flt", c.bytes), lines));
        EXPECT_EQ(lines, (std::vector<std::string>{"Caption=日本", "Caption=x"}));
    }
}

TEST(FilterFile, MissingFileHoldsNoFilters) {
    TempFolder folder;
    // A leftover entry shows that reading clears the vector.
    std::vector<std::string> lines{"stale"};
    ASSERT_TRUE(ReadFilterFile(folder / "none.flt", lines));
    EXPECT_TRUE(lines.empty());
}

TEST(FilterFile, RefusesALineWithABreak) {
    TempFolder folder;
    EXPECT_FALSE(WriteFilterFile(folder / "f.flt", {"Caption=a\r\nCaption=b"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "f.flt"));
}

}  // namespace
