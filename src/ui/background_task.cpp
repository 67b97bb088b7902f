#include "ui/background_task.h"

#include <QCoreApplication>

namespace postlift::ui {
namespace {

// A waiting browser flow, a token refresh and a code exchange may run at once; on two cores the global pool
// would queue the third behind the first.
constexpr int kMaxThreads = 8;

}  // namespace

QThreadPool& BackgroundPool() {
    static QPointer<QThreadPool> pool;
    if (pool.isNull()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(kMaxThreads);
    }
    return *pool;
}

}  // namespace postlift::ui
