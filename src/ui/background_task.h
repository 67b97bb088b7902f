#pragma once
// Work that may take a network round trip, off the GUI thread: the window keeps drawing and answering.

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <utility>

namespace postlift::ui {

// The program's pool for such work, made on first use as a child of the application: when the application goes,
// the pool waits for the work still running, so none outlives it. GUI thread.
QThreadPool& BackgroundPool();

// Runs work on the pool and hands its result to done on the GUI thread, unless context is gone by then. work must
// not touch context or any widget; it gets copies of what it needs. GUI thread.
template <typename Result>
void RunInBackground(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
    QThreadPool& pool = BackgroundPool();
    pool.start([&pool, guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        // Posted to the pool, which lives until this task has ended; guard is read on the GUI thread only.
        QMetaObject::invokeMethod(
            &pool,
            [guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace postlift::ui
