#include <CommonKit/WorkerThread.h>

namespace CommonKit {

QThreadPool& blockingWorkPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("BlockingWork"));
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

} // namespace CommonKit
