// A second start of the desktop program while the first runs ends at once, with status 0, showing nothing.

#include <gtest/gtest.h>

#include <QProcess>
#include <QtTest/QTest>

#include "platform/mutex_check.h"

namespace postlift::test {
namespace {

QProcess* StartProgram(QObject* parent) {
    auto* program = new QProcess(parent);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program->setProcessEnvironment(environment);
    program->start(POSTLIFT_GUI_PATH, {});
    return program;
}

TEST(SingleInstance, ASecondStartEndsAtOnce) {
    QObject owner;
    // The guard's name: the executable's path with "/" as "_".
    const std::string name = QString(POSTLIFT_GUI_PATH).replace('/', '_').toStdString();
    QProcess* first = StartProgram(&owner);
    ASSERT_TRUE(first->waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return TMutexCheck(name).AlreadyExists(); }, 30000));
    ASSERT_EQ(first->state(), QProcess::Running);

    QProcess* second = StartProgram(&owner);
    ASSERT_TRUE(second->waitForFinished(30000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAllStandardOutput().isEmpty());
    EXPECT_EQ(first->state(), QProcess::Running) << "the first one goes on";
    first->kill();
    first->waitForFinished();
}

}  // namespace
}  // namespace postlift::test
