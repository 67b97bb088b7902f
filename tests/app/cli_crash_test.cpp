// postlift-cli killed at any moment (with batches of messages in flight, as the upload sends them by default), or
// run twice at once on one folder: every message reaches the server exactly once, and nothing of ours stays behind.

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include "app/cli_child.h"
#include "app/cli_crash_fixture.h"
#include "support/test_schedule.h"

namespace postlift::test {
namespace {

TEST_F(CliCrash, KilledAtRandomMomentsAndResumedNothingIsLostOrSentTwice) {
    const TempFolder tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.Path().string());
    WriteFolder();
    // Eight in `make test`; POSTLIFT_STRESS_TRIALS for more.
    const int kills = StressTrials(8);
    // The trace names the kill schedule, so that a failing one can be replayed (POSTLIFT_TEST_SEED).
    const unsigned schedule = TestSeed();
    SCOPED_TRACE("kill schedule " + std::to_string(schedule));
    std::mt19937 random(schedule);

    // How long a whole run takes, so that the kills fall anywhere in one.
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"kill-0"})) << Server().LastError();
    Configure(kUser.password, "kill-0");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Run({"upload"}).exitCode, 0);
    const auto runTime =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    for (int kill = 1; kill <= kills; ++kill) {
        const std::string box = "kill-" + std::to_string(kill);
        SCOPED_TRACE(box);
        ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {box})) << Server().LastError();
        ASSERT_EQ(Run({"config", "set", "EmlSend", "RcvLabel", box}).exitCode, 0);
        std::filesystem::remove(MailFolder() / "postlift.lst");
        std::filesystem::remove(MailFolder() / "postlift.skp");

        CliChild child;
        ASSERT_TRUE(child.Start({POSTLIFT_CLI_PATH, "--ini", Ini().string(), "upload"}, ""));
        std::this_thread::sleep_for(std::uniform_int_distribution<long>(0, runTime.count())(random) * 1ms);
        child.Signal(SIGKILL);
        ProcessResult killed;
        (void)child.Finish(killed, 30s);

        const auto resumed = Run({"upload"});
        ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
        ExpectEachFileOnce(box);
        EXPECT_EQ(Leftovers({tmp.Path()}), std::vector<std::string>{});
    }
}

TEST_F(CliCrash, TwoUploadsStartedTogetherSendEachMessageOnce) {
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"together"})) << Server().LastError();
    Configure(kUser.password, "together");
    WriteFolder();
    CliChild first;
    CliChild second;
    ASSERT_TRUE(first.Start({POSTLIFT_CLI_PATH, "--ini", Ini().string(), "upload"}, ""));
    ASSERT_TRUE(second.Start({POSTLIFT_CLI_PATH, "--ini", Ini().string(), "upload"}, ""));
    ProcessResult results[2];
    ASSERT_TRUE(first.Finish(results[0], 120s));
    ASSERT_TRUE(second.Finish(results[1], 120s));
    int refused = 0;
    for (const auto& result : results) {
        if (result.exitCode == 2) {
            ++refused;
            EXPECT_NE(result.err.find("アップロード - 別のアップロードが同じ場所を処理中です"), std::string::npos)
                << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.err;
        }
    }
    // A run whose upload starts only after the other has finished finds every file uploaded and sends nothing.
    EXPECT_LE(refused, 1);
    ExpectEachFileOnce("together");
}

}  // namespace
}  // namespace postlift::test
