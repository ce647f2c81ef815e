#include <CommonKit/LogKit.h>
#include <CommonKit/ProgramEnd.h>
#include <CommonKit/WorkerThread.h>

#include <QDeadlineTimer>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace CommonKit {
namespace {

const LogCategory programEndLog{QStringLiteral("Lifecycle")};

bool finishes(QThreadPool& pool, const QDeadlineTimer& deadline) {
    return pool.waitForDone(int(std::max<qint64>(deadline.remainingTime(), 0)));
}

} // namespace

int finishProgram(int status, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    // Both are waited for, each within what is left of the one limit.
    const bool blockingWorkDone = finishes(blockingWorkPool(), deadline);
    const bool computingDone = finishes(*QThreadPool::globalInstance(), deadline);
    if (blockingWorkDone && computingDone)
        return status;
    logWarning(QStringLiteral("Ending with work still running on a worker thread"), programEndLog);
    LogKit::shared().flushFileLogging();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace CommonKit
