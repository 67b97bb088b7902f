/*
 * Checks whole-file replacement, the lock that serialises updates, and the removal of leftover
 * temporary files, each in its own temporary folder. Some replacement tests also list the folder,
 * since a temporary file left behind would show up there as an extra name. The exclusion test goes
 * through SecondLockWaits, which holds one lock while another thread asks for a second and reports
 * whether that thread had to wait.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

// Names in the folder, to see that no temporary file stays behind.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Keeps the permission, set-id and sticky bits and drops the file type: a regular file's
    // 0100604 becomes 0604.
    return info.st_mode & 07777;
}

TEST(ReplaceFileAtomically, CreatesAndReplacesLeavingNoTempFile) {
    const test::TempFolder folder;
    const fs::path file = folder / "postlift.ini";
    ASSERT_TRUE(ReplaceFileAtomically(file, "first"));
    EXPECT_EQ(test::ReadBytes(file), "first");
    // The length is given because a string built from the bare literal would stop at the NUL and
    // hold one byte instead of three.
    ASSERT_TRUE(ReplaceFileAtomically(file, std::string("a\0b", 3)));
    EXPECT_EQ(test::ReadBytes(file), std::string("a\0b", 3));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"postlift.ini"});
}

TEST(ReplaceFileAtomically, KeepsTheModeOfTheOldFile) {
    const test::TempFolder folder;
    const fs::path file = folder / "secret.ini";
    test::WriteBytes(file, "old");
    // 0604 lets others read but not the group, which a new file under a usual umask would not get,
    // so the mode must come from the old file.
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    ASSERT_TRUE(ReplaceFileAtomically(file, "new"));
    EXPECT_EQ(ModeOf(file), 0604U);
}

TEST(ReplaceFileAtomically, WritesThroughASymbolicLink) {
    const test::TempFolder folder;
    fs::create_directory(folder / "real");
    test::WriteBytes(folder / "real" / "a.ini", "old");
    fs::create_symlink(folder / "real" / "a.ini", folder / "link.ini");
    ASSERT_TRUE(ReplaceFileAtomically(folder / "link.ini", "new"));
    // A rename onto the link's own path would turn it into a regular file, so the replacement has
    // to happen at the path it points to.
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    EXPECT_EQ(test::ReadBytes(folder / "real" / "a.ini"), "new");
}

TEST(ReplaceFileAtomically, FailureLeavesTargetAndFolderAlone) {
    const test::TempFolder folder;
    // A folder in the target's place: the final rename fails after the temporary file was written.
    fs::create_directory(folder / "taken");
    EXPECT_FALSE(ReplaceFileAtomically(folder / "taken", "bytes"));
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_EQ(Entries(folder.Path()), std::vector<std::string>{"taken"});

    EXPECT_FALSE(ReplaceFileAtomically(folder / "missing" / "a.ini", "bytes"));
    EXPECT_FALSE(ReplaceFileAtomically({}, "bytes"));
}

// Takes the lock on `second` on another thread while `first` is held, and tells whether it found it taken: a lock
// asks its stop check only when it has to wait, and this one gives up then.
bool SecondLockWaits(const fs::path& first, const fs::path& second) {
    const FileUpdateLock held(first);
    EXPECT_TRUE(held.Locked());
    bool waited = false;
    std::thread([&] {
        const FileUpdateLock lock(second, [&] {
            waited = true;
            return true;
        });
        // One of two outcomes is allowed: the thread waited, gave up and holds nothing, or it did
        // not wait and holds the lock.
        EXPECT_EQ(lock.Locked(), !waited);
    }).join();
    return waited;
}

TEST(FileUpdateLock, ExcludesOtherThreadsForTheSameFileOnly) {
    const test::TempFolder folder;
    const fs::path file = folder / "a.ini";
    const struct {
        const char* name;
        fs::path second;
        bool waits;
    } rows[] = {
        {"same path", file, true},
        {"another spelling of it", folder / "." / "sub" / ".." / "a.ini", true},
        {"another file", folder / "b.ini", false},
    };
    // With sub present, the spelling through sub/.. can also be resolved on disk. The test does
    // not create a.ini, so locking must work for a target that does not exist yet.
    fs::create_directory(folder / "sub");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SecondLockWaits(file, row.second), row.waits);
    }
}

// Of the two leftovers named after the target, tmpA1b2C3 with six characters goes and tmpA1b2 with
// four stays. The target and other targets' temporary files stay too.
TEST(RemoveStaleTempFiles, RemovesOnlyTheTargetsLeftoverTempFiles) {
    const test::TempFolder folder;
    for (const char* name : {"postlift.lst", "postlift.lst.tmpA1b2C3", "postlift.lst.tmpA1b2", "postlift.skp.tmpA1b2C3",
                             "a.eml.tmpA1b2C3"}) {
        folder.Write(name, "x");
    }
    ASSERT_TRUE(RemoveStaleTempFiles(folder / "postlift.lst"));
    EXPECT_EQ(Entries(folder.Path()), (std::vector<std::string>{"a.eml.tmpA1b2C3", "postlift.lst",
                                                                "postlift.lst.tmpA1b2", "postlift.skp.tmpA1b2C3"}));
}

TEST(FileUpdateLock, NotLockedWhenTheRuntimeFolderIsMissing) {
    const test::TempFolder folder;
    const test::ScopedEnv env("XDG_RUNTIME_DIR", (folder / "missing").string());
    // The constructor returns even though no lock could be taken, so a caller has to ask Locked()
    // before relying on it.
    const FileUpdateLock lock(folder / "a.ini");
    EXPECT_FALSE(lock.Locked());
}

}  // namespace
}  // namespace postlift::platform
