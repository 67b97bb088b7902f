// The desktop program's dispatcher: work from a worker runs on the GUI thread, and the worker goes on only
// after it has run.

#include "ui/qt_dispatcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <stdexcept>
#include <thread>

namespace postlift::test {
namespace {

TEST(QtDispatcher, CallRunsOnTheGuiThreadAndTheWorkerWaitsForIt) {
    ui::QtDispatcher dispatcher;
    QThread* ranOn = nullptr;
    bool handlerReturned = false;
    bool resumedAfterHandler = false;
    bool posted = false;
    bool workerDone = false;
    std::thread worker([&] {
        dispatcher.Call([&] {
            ranOn = QThread::currentThread();
            handlerReturned = true;
        });
        resumedAfterHandler = handlerReturned;
        dispatcher.Post([&] { posted = true; });
        EXPECT_THROW(dispatcher.Call([] { throw std::runtime_error("refused"); }), std::runtime_error);
        // The wait ends on work the GUI thread runs, as the engine's ends do.
        dispatcher.Post([&] { workerDone = true; });
    });
    dispatcher.RunUntil([&] { return workerDone; });
    worker.join();
    EXPECT_EQ(ranOn, QApplication::instance()->thread());
    EXPECT_TRUE(resumedAfterHandler);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(dispatcher.OnOwnerThread());
}

TEST(QtDispatcher, PostedWorkIsDroppedWithTheDispatcher) {
    bool ran = false;
    {
        ui::QtDispatcher dispatcher;
        dispatcher.Post([&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace postlift::test
