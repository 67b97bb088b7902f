#include "engine/progress_files.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

using postlift::engine::AppendToSkipList;
using postlift::engine::IsCoveredByMark;
using postlift::engine::kSkipListFileName;
using postlift::engine::kUploadMarkFileName;
using postlift::engine::ReadSkipList;
using postlift::engine::ReadUploadMark;
using postlift::engine::SkipListContains;
using postlift::engine::WriteUploadMark;
using postlift::test::TempFolder;

TEST(UploadMark, NamesAtOrBelowTheMarkCountAsUploaded) {
    struct Case {
        const char* name;
        const char* mark;
        bool covered;
    };
    const std::vector<Case> cases = {
        {"abc.eml", "abc.eml", true}, {"ABC.eml", "abc.eml", true},  {"abb.eml", "abc.eml", true},
        {"abd.eml", "abc.eml", false}, {"abc.eml", "", false},       {"0001.vmg", "0002.eml", true},
        // Only ASCII letters fold; "_" (0x5F) lies between the capitals and the small letters.
        {"a_c.eml", "ABC.eml", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCoveredByMark(c.name, c.mark), c.covered) << c.name << " vs " << c.mark;
    }
}

TEST(UploadMark, ReadsWhatWasWrittenAndNothingWhenMissing) {
    TempFolder folder;
    const auto mark = folder / kUploadMarkFileName;
    EXPECT_EQ(ReadUploadMark(mark), "");
    ASSERT_TRUE(WriteUploadMark(mark, "0003.eml"));
    ASSERT_TRUE(WriteUploadMark(mark, "0004.eml"));
    EXPECT_EQ(ReadUploadMark(mark), "0004.eml");
    EXPECT_EQ(folder.Read(kUploadMarkFileName), "[file]\r\nlastupload=0004.eml\r\n");
}

TEST(UploadMark, ReadsAFileOfTheWindowsVersion) {
    TempFolder folder;
    folder.Write(kUploadMarkFileName, "[File]\r\nLastUpload=0010.eml\r\n");
    EXPECT_EQ(ReadUploadMark(folder / kUploadMarkFileName), "0010.eml");
}

TEST(SkipList, AppendsOnceIgnoringCase) {
    TempFolder folder;
    const auto skip = folder / kSkipListFileName;
    ASSERT_TRUE(AppendToSkipList(skip, "a.eml"));
    ASSERT_TRUE(AppendToSkipList(skip, "日本.vmg"));
    const auto before = folder.Read(kSkipListFileName);
    EXPECT_EQ(before, "a.eml\r\n日本.vmg\r\n");

    const auto stamp = std::filesystem::last_write_time(skip);
    ASSERT_TRUE(AppendToSkipList(skip, "A.EML"));
    EXPECT_EQ(folder.Read(kSkipListFileName), before);
    EXPECT_EQ(std::filesystem::last_write_time(skip), stamp);

    std::vector<std::string> names;
    ASSERT_TRUE(ReadSkipList(skip, names));
    EXPECT_EQ(names, (std::vector<std::string>{"a.eml", "日本.vmg"}));
    EXPECT_TRUE(SkipListContains(names, "A.eml"));
    EXPECT_FALSE(SkipListContains(names, "b.eml"));
}

TEST(SkipList, MissingFileIsEmpty) {
    TempFolder folder;
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(ReadSkipList(folder / kSkipListFileName, names));
    EXPECT_TRUE(names.empty());
}

TEST(SkipList, ReadsAShiftJisListOfTheWindowsVersion) {
    TempFolder folder;
    // "日本.eml" and "テスト.vmg" in Shift_JIS, CR-LF line ends.
    folder.Write(kSkipListFileName, "\x93\xfa\x96\x7b.eml\r\n\x83\x65\x83\x58\x83\x67.vmg\r\n");
    std::vector<std::string> names;
    ASSERT_TRUE(ReadSkipList(folder / kSkipListFileName, names));
    EXPECT_EQ(names, (std::vector<std::string>{"日本.eml", "テスト.vmg"}));

    // Appending rewrites the whole list in UTF-8, so old and new names share one encoding.
    ASSERT_TRUE(AppendToSkipList(folder / kSkipListFileName, "x.eml"));
    EXPECT_EQ(folder.Read(kSkipListFileName), "日本.eml\r\nテスト.vmg\r\nx.eml\r\n");
}

TEST(SkipList, KeepsTheEncodingOfAFileWithByteOrderMark) {
    TempFolder folder;
    using namespace std::string_literals;
    folder.Write(kSkipListFileName, "\xff\xfe" "a\0.\0e\0m\0l\0\r\0\n\0"s);
    ASSERT_TRUE(AppendToSkipList(folder / kSkipListFileName, "b.eml"));
    EXPECT_EQ(folder.Read(kSkipListFileName), "\xff\xfe" "a\0.\0e\0m\0l\0\r\0\n\0b\0.\0e\0m\0l\0\r\0\n\0"s);
}

TEST(SkipList, RefusesNamesThatWouldBreakTheLineFormat) {
    TempFolder folder;
    for (const std::string& name : std::vector<std::string>{"", "a\r\nb.eml", "a\nb", std::string("a\0b", 3)}) {
        EXPECT_FALSE(AppendToSkipList(folder / kSkipListFileName, name));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / kSkipListFileName));
}

}  // namespace
