/*
 * Checks TMutexCheck as a guard against a second running instance: the first guard of a name holds
 * it while it lives, and a later one, even in the same process, reports that it exists. A guard
 * made as a temporary lets go at the end of its statement.
 */
#include "platform/mutex_check.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/file_lock.h"
#include "platform/temp_dir.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::platform {
namespace {

TEST(TMutexCheck, SecondGuardSeesTheFirstUntilItIsReleased) {
    const struct {
        const char* name;
        std::string mutexStr;
    } rows[] = {
        {"given name", "postlift-test-guard"},
        {"executable path", ""},
        {"name with slashes", "a/../b"},
        {"long name", std::string(300, 'n')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto first = std::make_unique<TMutexCheck>(row.mutexStr);
        EXPECT_FALSE(first->AlreadyExists());
        EXPECT_TRUE(TMutexCheck(row.mutexStr).AlreadyExists());
        first.reset();
        EXPECT_FALSE(TMutexCheck(row.mutexStr).AlreadyExists());
    }
}

TEST(TMutexCheck, LockFileIsNamedAfterTheExecutablePath) {
    const TMutexCheck guard;
    std::string name = GetExecutablePath().string();
    std::replace(name.begin(), name.end(), '/', '_');
    EXPECT_TRUE(std::filesystem::exists(GetLockDirectory() / (name + ".lock")));
}

TEST(TMutexCheck, RunsWhenTheLockFileCannotBeOpened) {
    const test::TempFolder folder;
    // The folder is missing, so no lock file can be opened. Both guards then report no other
    // instance, which lets the program start instead of blocking it.
    const test::ScopedEnv env("XDG_RUNTIME_DIR", (folder / "missing").string());
    const TMutexCheck first("postlift-test-guard");
    EXPECT_FALSE(first.AlreadyExists());
    EXPECT_FALSE(TMutexCheck("postlift-test-guard").AlreadyExists());
}

}  // namespace
}  // namespace postlift::platform
