// The GUI tests' main: one QApplication for every test, on the offscreen platform unless told otherwise.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Postlift");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
