#include "ui/qt_dispatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>

namespace postlift::ui {

void QtDispatcher::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void QtDispatcher::Call(std::function<void()> work) {
    // A blocking queued call to the current thread would wait for itself forever, so the work runs
    // directly.
    if (OnOwnerThread()) {
        work();
        return;
    }
    // An exception cannot cross Qt's event loop: carried over and thrown on the calling thread.
    std::exception_ptr failure;
    // Capturing by reference works because the calling thread is held here while the lambda uses
    // its locals.
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
}

void QtDispatcher::RunUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool QtDispatcher::OnOwnerThread() const { return QThread::currentThread() == thread(); }

}  // namespace postlift::ui
