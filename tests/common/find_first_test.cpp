/*
 * Runs TFindFirst against a real temporary folder, built afresh for each test and deleted
 * afterwards. A finder takes a path pattern and two switches for files and folders; FileFind steps
 * to the next entry until it returns false, and after each success SearchRec and the other Search
 * methods describe the current entry. Names wraps that loop for the table of patterns, while the
 * last test reads sizes, attributes and times directly.
 */
#include "common/find_first.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using postlift::common::FileAttribute;

// A folder with files of known sizes, a subfolder, a hidden file, a read-only file and a name with "[".
class FindFirstTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string folder = (fs::temp_directory_path() / "common_test_XXXXXX").string();
        // mkdtemp writes the unique name into the string's own buffer, so the path is taken from
        // it only afterwards. If it fails, m_folder stays empty and TearDown has nothing to
        // remove.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_folder = folder;
        Write("a.eml", "abc");
        Write("b.vmg", "12345");
        Write(".hidden", "");
        Write("[x].eml", "x");
        Write("ro.txt", "r");
        // Must come after the write, as it takes away the write permission. This is what makes
        // ro.txt count as read-only below.
        fs::permissions(m_folder / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
        fs::create_directory(m_folder / "sub");
        // No expected list holds this file, which shows that a search does not descend into
        // subfolders.
        Write("sub/inner.eml", "inner");
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup there instead of throwing out of
        // TearDown.
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    void Write(const std::string& name, const std::string& content) const {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before a search starts. Binary mode keeps the size equal to the content's length.
        std::ofstream(m_folder / name, std::ios::binary) << content;
    }

    std::vector<std::string> Names(const std::string& pattern, bool findFile, bool findDir) const {
        TFindFirst finder((m_folder / pattern).string(), findFile, findDir);
        std::vector<std::string> names;
        while (finder.FileFind()) names.push_back(finder.SearchRec().name);
        EXPECT_FALSE(finder.FileFind());  // stays at the end
        // Directory order is unspecified. Sorting by byte value puts "." before "[" and "[" before
        // letters, and the expected lists follow that order.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_folder;
};

struct FindRow {
    const char* name;
    const char* pattern;
    bool findFile;
    bool findDir;
    std::vector<std::string> expected;
};

TEST_F(FindFirstTest, ReturnsTheChosenEntries) {
    const std::vector<std::string> files{".hidden", "[x].eml", "a.eml", "b.vmg", "ro.txt"};
    std::vector<std::string> all = files;
    all.push_back("sub");
    // A star or question mark makes the last path part a mask; without one it is a literal name.
    // So "[ab]*" finds a.eml and b.vmg, while "[ab].eml" looks for a file with exactly that name.
    const FindRow rows[] = {
        {"files only", "*.*", true, false, files},
        {"files and folders, never . or ..", "*.*", true, true, all},
        {"star alone", "*", true, true, all},
        {"folders only", "*", false, true, {"sub"}},
        {"mask", "*.eml", true, false, {"[x].eml", "a.eml"}},
        {"set and star", "[ab]*", true, false, {"a.eml", "b.vmg"}},
        {"set without star or question mark is one exact name", "[ab].eml", true, false, {}},
        {"exact name with brackets", "[x].eml", true, false, {"[x].eml"}},
        {"exact file name", "b.vmg", true, false, {"b.vmg"}},
        {"exact name of a folder, files only", "sub", true, false, {}},
        {"exact name of a folder, folders too", "sub", true, true, {"sub"}},
        {"exact name, other case", "A.EML", true, false, {}},
        {"dot-dot", "..", true, true, {}},
        {"ill-formed mask finds nothing", "*[", true, true, {}},
        {"missing folder", "missing/*.*", true, true, {}},
        {"missing file", "none.eml", true, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Names(row.pattern, row.findFile, row.findDir), row.expected);
    }
}

TEST_F(FindFirstTest, FillsTheSearchRecord) {
    const auto written = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000));
    fs::last_write_time(m_folder / "b.vmg", std::chrono::file_clock::from_sys(written));

    TFindFirst finder((m_folder / "*").string(), true, true);
    int seen = 0;
    while (finder.FileFind()) {
        const auto& record = finder.SearchRec();
        SCOPED_TRACE(record.name);
        EXPECT_EQ(finder.SearchIsDir(), record.name == "sub");
        EXPECT_EQ(finder.SearchType(FileAttribute::Directory), record.name == "sub");
        EXPECT_EQ(finder.SearchType(FileAttribute::ReadOnly), record.name == "ro.txt");
        // A combined attribute asks for either one, not for both at once.
        EXPECT_EQ(finder.SearchType(FileAttribute::ReadOnly | FileAttribute::Directory),
                  record.name == "sub" || record.name == "ro.txt");
        if (record.name == "b.vmg") {
            EXPECT_EQ(record.size, 5);
            EXPECT_DOUBLE_EQ(finder.SearchDateTime(), FromTimeT(1'700'000'000));
        }
        if (record.name == "sub") {
            // Folders report 0, not the size the file system keeps for the directory itself.
            EXPECT_EQ(record.size, 0);
        }
        ++seen;
    }
    // Five files and one folder. Without this count, an entry that never turned up would silently
    // skip its checks above.
    EXPECT_EQ(seen, 6);
}

}  // namespace
