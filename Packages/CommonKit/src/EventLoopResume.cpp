#include <CommonKit/EventLoopResume.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace CommonKit {

void postToCurrentEventLoop(std::function<void()> work) {
    // The event dispatcher lives in the thread it serves, so a queued call to it runs on that thread.
    QObject* target = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!target)
        target = QCoreApplication::instance();
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

void resumeOnNextTurn(std::coroutine_handle<> handle) {
    postToCurrentEventLoop([handle] { handle.resume(); });
}

} // namespace CommonKit
