#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace AnalyticsKit::detail {

void postToMainThread(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !work)
        return;
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace AnalyticsKit::detail
