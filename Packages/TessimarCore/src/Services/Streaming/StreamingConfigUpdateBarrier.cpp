#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::CancelledError;

StreamingConfigUpdateBarrier::StreamingConfigUpdateBarrier()
    : m_context(std::make_unique<QObject>()) {}

StreamingConfigUpdateBarrier::~StreamingConfigUpdateBarrier() = default;

std::shared_ptr<StreamingConfigUpdateBarrier> StreamingConfigUpdateBarrier::make() {
    return std::shared_ptr<StreamingConfigUpdateBarrier>(new StreamingConfigUpdateBarrier());
}

bool StreamingConfigUpdateBarrier::enqueue(Operation operation) {
    const std::lock_guard guard(m_lock);
    if (m_sealed || m_invalidated)
        return false;
    auto result = std::make_shared<CommonKit::Completion<bool>>();
    // launch() only queues the start, so nothing of the update runs under the lock.
    CommonKit::TaskHandle task = CommonKit::launch(
        m_context.get(), [barrier = weak_from_this(), predecessor = m_latest,
                          operation = std::move(operation), result](CancellationToken token) {
            return runSettling(barrier, predecessor, operation, result, std::move(token));
        });
    m_latest = Update{std::move(task), std::move(result)};
    return true;
}

void StreamingConfigUpdateBarrier::invalidate() {
    std::optional<Update> taken;
    {
        const std::lock_guard guard(m_lock);
        m_invalidated = true;
        taken = std::exchange(m_latest, std::nullopt);
    }
    if (taken)
        taken->task.cancel();
}

QCoro::Task<> StreamingConfigUpdateBarrier::sealAndWait() {
    std::optional<Update> latest;
    {
        const std::lock_guard guard(m_lock);
        if (m_invalidated)
            throw CancelledError();
        m_sealed = true;
        latest = m_latest;
    }
    if (latest)
        co_await waitFor(*latest);
}

void StreamingConfigUpdateBarrier::seal() {
    const std::lock_guard guard(m_lock);
    if (!m_invalidated)
        m_sealed = true;
}

bool StreamingConfigUpdateBarrier::isSealed() const {
    const std::lock_guard guard(m_lock);
    return m_sealed;
}

bool StreamingConfigUpdateBarrier::isInvalidated() const {
    const std::lock_guard guard(m_lock);
    return m_invalidated;
}

QCoro::Task<> StreamingConfigUpdateBarrier::waitFor(Update update) {
    co_await update.task.finished();
    // An update that never started (its barrier went first) counts as cancelled.
    if (!update.result->isSettled())
        throw CancelledError();
    co_await CommonKit::awaitCompletion(update.result);
}

QCoro::Task<> StreamingConfigUpdateBarrier::run(std::weak_ptr<StreamingConfigUpdateBarrier> barrier,
                                                std::optional<Update> predecessor, Operation operation,
                                                CancellationToken token) {
    if (predecessor)
        co_await waitFor(std::move(*predecessor));
    const auto stillWanted = [&barrier, &token] {
        const auto self = barrier.lock();
        return !token.isCancelled() && self && !self->isInvalidated();
    };
    if (!stillWanted())
        throw CancelledError();
    co_await operation(token);
    if (!stillWanted())
        throw CancelledError();
}

QCoro::Task<> StreamingConfigUpdateBarrier::runSettling(std::weak_ptr<StreamingConfigUpdateBarrier> barrier,
                                                        std::optional<Update> predecessor,
                                                        Operation operation,
                                                        std::shared_ptr<CommonKit::Completion<bool>> result,
                                                        CancellationToken token) {
    try {
        co_await run(std::move(barrier), std::move(predecessor), std::move(operation), std::move(token));
        result->resolve(true);
    } catch (...) {
        result->fail(std::current_exception());
    }
}

} // namespace TessimarCore
