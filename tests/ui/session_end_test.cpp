// The session ending: SIGTERM, SIGHUP or SIGINT end the desktop program as closing its window does. It runs here as
// a portable copy, so that its settings file and temporary folder are the test's.

#include <gtest/gtest.h>

#include <QProcess>
#include <QtTest/QTest>
#include <csignal>
#include <filesystem>

#include "platform/ini_file.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

bool HoldsEngineFolder(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("postlift_")) return true;
    }
    return false;
}

TEST(SessionEnd, ASignalEndsTheProgramAsClosingItsWindowDoes) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        std::filesystem::create_directories(folder / "bin");
        std::filesystem::create_directories(folder / "tmp");
        const auto program = folder / "bin" / "postlift";
        std::filesystem::copy_file(POSTLIFT_GUI_PATH, program);
        QProcess running;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("TMPDIR", QString::fromStdString((folder / "tmp").string()));
        running.setProcessEnvironment(environment);
        running.start(QString::fromStdString(program.string()), {});
        ASSERT_TRUE(running.waitForStarted());
        // The engine's folder for the copies of the mail exists from the window's start; the signals are caught
        // from before it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return HoldsEngineFolder(folder / "tmp"); }, 30000));
        ASSERT_EQ(::kill(static_cast<pid_t>(running.processId()), signal), 0);
        ASSERT_TRUE(running.waitForFinished(30000));
        EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running.exitCode(), 0);
        EXPECT_FALSE(HoldsEngineFolder(folder / "tmp")) << "the temporary folder is removed";
        EXPECT_NE(platform::IniFile(folder / "bin" / "postlift.ini").ReadInteger("Position", "Width", 0), 0)
            << "the window's place is written";
    }
}

}  // namespace
}  // namespace postlift::test
