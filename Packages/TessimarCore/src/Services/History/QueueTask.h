#pragma once

#include <CommonKit/SerialQueue.h>

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>

namespace TessimarCore {

// Runs `work` on `queue` and resumes the awaiting coroutine on its own thread's event loop with the
// result. The work must not throw.
template <typename T>
QCoro::Task<T> runOnQueue(CommonKit::SerialQueue& queue, std::function<T()> work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    queue.async([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    co_return co_await future;
}

} // namespace TessimarCore
