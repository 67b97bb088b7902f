/*
 * Checks that ShellOpen reports failure when PATH offers no xdg-open, and that ChildReaper
 * collects finished children without waiting for running ones. The reaper tests start real sleep
 * processes and hand over their pids.
 */
#include "platform/shell_open.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/child_reaper.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

extern char** environ;

namespace postlift::platform {
namespace {

TEST(ShellOpen, FailsWhenXdgOpenIsMissing) {
    const test::TempFolder emptyFolder;
    const test::ScopedEnv path("PATH", emptyFolder.Path().string());
    for (const bool inThread : {false, true}) {
        SCOPED_TRACE(inThread);
        EXPECT_FALSE(ShellOpen("/tmp", "", inThread));
    }
}

pid_t Spawn(std::string program, std::string argument) {
    // The argument list must end with a null pointer. The strings are taken by value because argv
    // needs writable characters.
    std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// A reaped child has no /proc entry; a zombie keeps it.
bool Gone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ChildReaper, ReapsAFinishedChild) {
    ChildReaper reaper;
    const pid_t pid = Spawn("sleep", "0");
    reaper.Add(pid);
    // Reaping happens in the background, so poll, but give up after ten seconds instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Gone(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(Gone(pid));
}

TEST(ChildReaper, DestructionDoesNotWaitForARunningChild) {
    const pid_t pid = Spawn("sleep", "30");
    const auto start = std::chrono::steady_clock::now();
    {
        ChildReaper reaper;
        reaper.Add(pid);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::kill(pid, SIGKILL);
    // The reaper left this child uncollected, so the test must do it. Without the kill above, this
    // would wait out the 30 seconds.
    EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
}

}  // namespace
}  // namespace postlift::platform
