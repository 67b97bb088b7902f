/*
 * Tests the basic file operations: size, delete, copy, move and removal of a folder tree. They
 * report failure through their result, so the tests check that value and then what is on disk,
 * including that a refused operation left source and target as they were. Read-only files are a
 * recurring case, because some operations must get past the missing write bit and others must
 * respect it. Moves run through one shared table, on one file system and across two.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

// Takes the write bit from owner, group and others, and leaves the read and execute bits alone.
void MakeReadOnly(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

TEST(IsReadOnlyFile, LooksAtTheOwnerWriteBit) {
    const test::TempFolder folder;
    test::WriteBytes(folder / "writable", "x");
    test::WriteBytes(folder / "read-only", "x");
    MakeReadOnly(folder / "read-only");
    EXPECT_FALSE(IsReadOnlyFile(folder / "writable"));
    EXPECT_TRUE(IsReadOnlyFile(folder / "read-only"));
    // A missing file counts as not read-only, so false does not prove that the file exists.
    EXPECT_FALSE(IsReadOnlyFile(folder / "missing"));
}

TEST(FileSizeOf, GivesTheFirstMatchingFileNeverAFolder) {
    const test::TempFolder folder;
    test::WriteBytes(folder / "a.eml", "12345");
    fs::create_directory(folder / "sub.vmg");
    // The path's last part may be a pattern: "*.eml" finds a.eml and gives its 5 bytes. -1 stands
    // for no matching file, which keeps it apart from an empty file's 0; "*.vmg" matches just a
    // folder and so also gives -1.
    const struct {
        const char* name;
        fs::path path;
        std::int64_t size;
    } rows[] = {
        {"exact file", folder / "a.eml", 5},
        {"wildcard", folder / "*.eml", 5},
        {"folder", folder / "sub.vmg", -1},
        {"folder's own path", folder.Path(), -1},
        {"wildcard matching only a folder", folder / "*.vmg", -1},
        {"missing", folder / "b.eml", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileSizeOf(row.path), row.size);
    }
}

TEST(FileDeleteForce, DeletesReadOnlyFilesButNoFolders) {
    const test::TempFolder folder;
    test::WriteBytes(folder / "a", "x");
    MakeReadOnly(folder / "a");
    EXPECT_TRUE(FileDeleteForce(folder / "a"));
    EXPECT_FALSE(fs::exists(folder / "a"));
    // The file is already gone, and deleting nothing counts as failure.
    EXPECT_FALSE(FileDeleteForce(folder / "a"));
    fs::create_directory(folder / "sub");
    EXPECT_FALSE(FileDeleteForce(folder / "sub"));
    EXPECT_TRUE(fs::is_directory(folder / "sub"));
}

TEST(FileCopy, HonoursOverwriteAndForce) {
    // Overwrite replaces an ordinary target but stops at a read-only one; force replaces both and
    // does not need overwrite. A target that does not exist needs neither.
    const struct {
        const char* name;
        std::optional<std::string> target;  // nullopt: no target yet
        bool targetReadOnly;
        bool overwrite;
        bool force;
        bool result;
        std::string targetAfter;
    } rows[] = {
        {"new target", std::nullopt, false, false, false, true, "source"},
        {"existing target kept", "old", false, false, false, false, "old"},
        {"existing target overwritten", "old", false, true, false, true, "source"},
        {"existing target forced", "old", false, false, true, true, "source"},
        {"read-only target kept even with overwrite", "old", true, true, false, false, "old"},
        {"read-only target forced without overwrite", "old", true, false, true, true, "source"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test::TempFolder folder;
        test::WriteBytes(folder / "src.eml", "source");
        if (row.target) {
            test::WriteBytes(folder / "dest.eml", *row.target);
            if (row.targetReadOnly) {
                MakeReadOnly(folder / "dest.eml");
            }
        }
        EXPECT_EQ(FileCopy(folder / "src.eml", folder / "dest.eml", row.overwrite, row.force), row.result);
        EXPECT_EQ(test::ReadBytes(folder / "dest.eml"), row.targetAfter);
        // A target stays read-only only where the copy was refused. The fifth row gives true &&
        // !false, so still read-only; the sixth gives true && !true, so it has taken the source's
        // writable mode.
        EXPECT_EQ(IsReadOnlyFile(folder / "dest.eml"), row.targetReadOnly && !row.result);
        EXPECT_EQ(test::ReadBytes(folder / "src.eml"), "source");
    }
}

TEST(FileCopy, KeepsModeAndTimeAndLeavesNothingOnFailure) {
    const test::TempFolder folder;
    test::WriteBytes(folder / "src", "source");
    ASSERT_EQ(::chmod((folder / "src").c_str(), 0640), 0);
    // A year back, so that a copy stamped with the current time cannot match by chance.
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(folder / "src", written);

    ASSERT_TRUE(FileCopy(folder / "src", folder / "dest", false, false));
    EXPECT_EQ(fs::status(folder / "dest").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(folder / "dest"), written);

    // Overwrite and force are both on, so the missing source here, and the missing folder in the
    // next call, are the sole reasons to fail.
    EXPECT_FALSE(FileCopy(folder / "missing", folder / "other", true, true));
    EXPECT_FALSE(FileCopy(folder / "src", folder / "no-folder" / "dest", true, true));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // No "other" appears: a failed copy leaves neither an empty target nor a temporary file.
    EXPECT_EQ(names, (std::vector<std::string>{"dest", "src"}));
}

// There is no force column, as FileMove takes only the overwrite flag.
struct MoveRow {
    const char* name;
    bool targetExists;
    bool overwrite;
    bool result;
};

constexpr MoveRow kMoveRows[] = {
    {"new target", false, false, true},
    {"existing target kept", true, false, false},
    {"existing target replaced", true, true, true},
};

// Moves src to dest as each row says and checks both sides.
void CheckMoves(const fs::path& sourceFolder, const fs::path& targetFolder) {
    for (const MoveRow& row : kMoveRows) {
        SCOPED_TRACE(row.name);
        const fs::path src = sourceFolder / "src.eml";
        const fs::path dest = targetFolder / "dest.eml";
        // A successful move took the source away, so it is written anew for each row.
        test::WriteBytes(src, "source");
        // Clears what the previous row left; removing a file that does not exist is no error here.
        fs::remove(dest);
        if (row.targetExists) {
            test::WriteBytes(dest, "old");
        }
        EXPECT_EQ(FileMove(src, dest, row.overwrite), row.result);
        EXPECT_EQ(test::ReadBytes(dest), row.result ? "source" : "old");
        // After a refused move the source must still be there, or the message would be lost.
        EXPECT_EQ(fs::exists(src), !row.result);
    }
}

TEST(FileMove, OnOneFileSystem) {
    const test::TempFolder folder;
    CheckMoves(folder.Path(), folder.Path());
}

// A rename cannot cross file systems, so here the move has to copy the file and then delete the
// source. The table of expected results is the same as for a plain rename.
TEST(FileMove, AcrossFileSystems) {
    const test::TempFolder folder;
    struct stat tempInfo {};
    struct stat shmInfo {};
    // The device numbers are compared only after both stat calls have succeeded; equal numbers
    // mean one file system, where this test would prove nothing new.
    if (::stat(folder.Path().c_str(), &tempInfo) != 0 || ::stat("/dev/shm", &shmInfo) != 0 ||
        tempInfo.st_dev == shmInfo.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
    }
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path shm = "/dev/shm/postlift-move-test-" + std::to_string(::getpid());
    fs::create_directory(shm);
    CheckMoves(folder.Path(), shm);
    // The folder lies outside TempFolder, so it is removed by hand. The checks before it use
    // EXPECT, and a failed one does not skip this line.
    fs::remove_all(shm);
}

TEST(DeleteFolderTree, EmptiesOrRemovesTheTree) {
    // An empty path is refused in both modes, so a caller's unset folder name cannot turn into a
    // deletion somewhere else.
    EXPECT_FALSE(DeleteFolderTree("", false));
    EXPECT_FALSE(DeleteFolderTree("", true));

    for (const bool keepFolder : {true, false}) {
        SCOPED_TRACE(keepFolder);
        const test::TempFolder folder;
        const fs::path tree = folder / "tree";
        fs::create_directories(tree / "sub" / "deeper");
        test::WriteBytes(tree / "a.eml", "a");
        test::WriteBytes(tree / "sub" / "read-only.eml", "b");
        MakeReadOnly(tree / "sub" / "read-only.eml");
        // Written before its folder loses the write bit, since an ordinary user could not create
        // it afterwards. Deleting it needs that bit too, so the function has to give it back
        // first.
        test::WriteBytes(tree / "sub" / "deeper" / "c", "c");
        MakeReadOnly(tree / "sub" / "deeper");  // its entries are protected by its mode
        // Links to outside: deleted as links, the targets stay.
        fs::create_directory(folder / "outside");
        test::WriteBytes(folder / "outside" / "keep.eml", "keep");
        fs::create_directory_symlink(folder / "outside", tree / "link-to-folder");
        fs::create_symlink(folder / "outside" / "keep.eml", tree / "link-to-file");

        // The trailing slash checks that a folder name in this form is accepted as well.
        EXPECT_TRUE(DeleteFolderTree(tree.string() + "/", keepFolder));
        EXPECT_EQ(fs::exists(tree), keepFolder);
        // When the tree should be gone the first operand is already true, so is_empty is not
        // called on a missing path, where it would throw.
        EXPECT_TRUE(!keepFolder || fs::is_empty(tree));
        EXPECT_EQ(test::ReadBytes(folder / "outside" / "keep.eml"), "keep");
    }
}

TEST(DeleteFolderTree, FailsForAMissingFolder) {
    const test::TempFolder folder;
    // Having nothing to delete is a failure in both modes, even though the wanted end state of the
    // first call already holds.
    EXPECT_FALSE(DeleteFolderTree(folder / "missing", false));
    EXPECT_FALSE(DeleteFolderTree(folder / "missing", true));
}

}  // namespace
}  // namespace postlift::platform
