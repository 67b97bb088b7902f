/*
 * Tests a named lock kept as a file in a per-user folder, and the choice of that folder. A folder
 * that others could write to, or a link in its place, is refused, and taking a lock then fails.
 * The file exists while its lock is held and is removed on release, which creates the race the
 * last test covers: a waiter may have opened a file that no longer has a name.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    // lstat describes the path itself, so a link would not pass for the folder it leads to.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(GetLockDirectory, PrivateFolderInTheRuntimeFolderElseTheTemporaryFolder) {
    const test::TempFolder folder;
    {
        const test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().string());
        EXPECT_EQ(GetLockDirectory(), folder / "postlift");
    }
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const test::ScopedEnv tmp("TMPDIR", folder.Path().string());
    // The user id keeps users apart in a shared temporary folder: user 1000 gets "postlift-1000".
    const fs::path expected = folder / ("postlift-" + std::to_string(::geteuid()));
    EXPECT_EQ(GetLockDirectory(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
}

TEST(GetLockDirectory, RefusesAFolderOthersCouldUse) {
    const test::TempFolder folder;
    const test::TempFolder elsewhere;
    const test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const test::ScopedEnv tmp("TMPDIR", folder.Path().string());
    const fs::path lockFolder = folder / ("postlift-" + std::to_string(::geteuid()));

    fs::create_directory(lockFolder);
    fs::permissions(lockFolder, fs::perms::all);
    // The refusal is an empty path, not an exception.
    EXPECT_EQ(GetLockDirectory(), fs::path()) << "writable by everybody";

    fs::remove(lockFolder);
    fs::create_directory_symlink(elsewhere.Path(), lockFolder);
    // The link's target is private to its owner, so its mode gives no ground for refusal; being a
    // link must be enough.
    fs::permissions(elsewhere.Path(), fs::perms::owner_all);
    EXPECT_EQ(GetLockDirectory(), fs::path()) << "a link planted under the name";

    FileLock lock;
    EXPECT_FALSE(lock.Acquire("x"));
    // Failed is distinct from Busy: no one holds the lock, it just cannot be made, and retrying
    // would not help.
    EXPECT_EQ(lock.TryAcquire("x"), FileLock::TryResult::Failed);
}

TEST(FileLock, ExcludesOthersAndLeavesNoFileBehind) {
    FileLock first;
    ASSERT_TRUE(first.Acquire("postlift-test"));
    FileLock second;
    // Both objects belong to one process, so the lock excludes by object and not merely by
    // process.
    EXPECT_EQ(second.TryAcquire("postlift-test"), FileLock::TryResult::Busy);
    EXPECT_EQ(second.TryAcquire("postlift-other"), FileLock::TryResult::Held);
    second.Release();
    EXPECT_TRUE(fs::exists(GetLockDirectory() / "postlift-test.lock"));
    first.Release();
    EXPECT_FALSE(fs::exists(GetLockDirectory() / "postlift-test.lock"));
    EXPECT_EQ(second.TryAcquire("postlift-test"), FileLock::TryResult::Held);
}

// What a process killed while holding a lock leaves goes; a lock somebody holds stays.
TEST(FileLock, UnheldLockFilesAreRemovedHeldOnesKept) {
    FileLock holder;
    ASSERT_TRUE(holder.Acquire("postlift-held"));
    const fs::path stale = GetLockDirectory() / "postlift-killed.lock";
    // A file without a lock on it stands for a killed holder: the kernel drops the lock of a dead
    // process but leaves the file.
    test::WriteBytes(stale, "");
    RemoveUnheldLockFiles();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(GetLockDirectory() / "postlift-held.lock"));
    FileLock other;
    EXPECT_EQ(other.TryAcquire("postlift-held"), FileLock::TryResult::Busy) << "the holder still excludes others";
}

TEST(FileLock, AWaitEndsOnTheStopRequest) {
    FileLock holder;
    ASSERT_TRUE(holder.Acquire("postlift-test"));
    int checks = 0;
    FileLock waiter;
    // The callback is asked again during the wait. It says stop on the third call, and the count
    // of 3 shows that it was not called after that.
    EXPECT_FALSE(waiter.Acquire("postlift-test", [&] { return ++checks == 3; }));
    EXPECT_EQ(checks, 3);
    EXPECT_FALSE(waiter.Held());
}

// A waiter that opened the lock file before the holder removed it must not count as holding the lock: a third
// party opening the name now gets a new file, and two holders would exclude nobody.
TEST(FileLock, AWaiterOnARemovedFileStartsAgain) {
    // Held by pointer so that the test can destroy it in mid-wait and release the lock through the
    // destructor.
    auto holder = std::make_unique<FileLock>();
    ASSERT_TRUE(holder->Acquire("postlift-test"));
    std::atomic<bool> waiting = false;
    FileLock waiter;
    std::thread thread([&] {
        EXPECT_TRUE(waiter.Acquire("postlift-test", [&] {
            // The callback runs once the waiter has found the lock taken, so the flag tells the
            // main thread when it may let go.
            waiting = true;
            return false;
        }));
    });
    while (!waiting) std::this_thread::yield();
    holder.reset();
    thread.join();
    FileLock third;
    // The waiter object outlives its thread and still holds the lock. Busy shows that its lock is
    // on the file now found under the name, not on the removed one.
    EXPECT_EQ(third.TryAcquire("postlift-test"), FileLock::TryResult::Busy);
}

}  // namespace
}  // namespace postlift::platform
