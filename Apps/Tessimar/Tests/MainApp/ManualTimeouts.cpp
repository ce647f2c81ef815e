#include "ManualTimeouts.h"

QCoro::Task<> ManualTimeouts::sleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
    token.throwIfCancelled();
    const std::shared_ptr<State> state = m_state;
    auto wait = std::make_shared<Wait>();
    wait->duration = duration;
    wait->done = std::make_shared<CommonKit::Completion<bool>>();
    wait->cancellation = token.onCancel(
        [done = wait->done] { done->fail(std::make_exception_ptr(CommonKit::CancelledError())); });
    state->waits.append(wait);
    state->requested.append(duration);
    try {
        co_await CommonKit::awaitCompletion(wait->done);
    } catch (...) {
        state->waits.removeAll(wait);
        throw;
    }
    state->waits.removeAll(wait);
}

QList<std::chrono::milliseconds> ManualTimeouts::pending() const {
    QList<std::chrono::milliseconds> durations;
    for (const auto& wait : m_state->waits)
        if (!wait->done->isSettled())
            durations.append(wait->duration);
    return durations;
}

bool ManualTimeouts::fire(std::chrono::milliseconds duration) {
    for (const auto& wait : m_state->waits) {
        if (wait->duration == duration && !wait->done->isSettled())
            return wait->done->resolve(true);
    }
    return false;
}
