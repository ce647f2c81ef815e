#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Error.h>
#include <CommonKit/Race.h>
#include <CommonKit/Sleep.h>

#include <chrono>

namespace CommonKit {

// Thrown by withTimeout when the time ran out first.
class TimeoutError : public Error {
public:
    explicit TimeoutError(std::chrono::milliseconds after)
        : m_after(after) {}
    std::chrono::milliseconds after() const { return m_after; }
    QString errorDescription() const override;
    QString technicalDescription() const override;

private:
    std::chrono::milliseconds m_after;
};

// Awaits `task` for at most `timeout`. When the time runs out, `cancelTask` is cancelled and TimeoutError
// is thrown; the task's own exception passes through unchanged.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout,
                           CancellationSource cancelTask = {}) {
    CancellationSource cancelTimer;
    auto winner =
        co_await race(std::move(task), sleepFor(timeout, cancelTimer.token()), cancelTask, cancelTimer);
    if (winner.index() == 1)
        throw TimeoutError(timeout);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(std::get<0>(winner));
}

} // namespace CommonKit
