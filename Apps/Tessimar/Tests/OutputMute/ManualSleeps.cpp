#include "ManualSleeps.h"

#include <QTest>

struct ManualSleeps::State {
    struct Wait {
        std::chrono::milliseconds duration;
        std::shared_ptr<CommonKit::Completion<bool>> done;
    };
    bool honoursCancellation = true;
    QList<Wait> waits;
};

namespace {

QCoro::Task<> manualWait(std::shared_ptr<ManualSleeps::State> state, std::chrono::milliseconds duration,
                         CommonKit::CancellationToken token) {
    auto done = std::make_shared<CommonKit::Completion<bool>>();
    state->waits.append({duration, done});
    CommonKit::CancellationRegistration registration;
    if (state->honoursCancellation) {
        registration =
            token.onCancel([done] { done->fail(std::make_exception_ptr(CommonKit::CancelledError())); });
    }
    co_await CommonKit::awaitCompletion(done);
}

} // namespace

ManualSleeps::ManualSleeps(bool honoursCancellation)
    : m_state(std::make_shared<State>()) {
    m_state->honoursCancellation = honoursCancellation;
}

ManualSleeps::Sleep ManualSleeps::sleep() const {
    return [state = m_state](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
        return manualWait(state, duration, std::move(token));
    };
}

QList<std::chrono::milliseconds> ManualSleeps::durations() const {
    QList<std::chrono::milliseconds> all;
    for (const State::Wait& wait : m_state->waits)
        all.append(wait.duration);
    return all;
}

qsizetype ManualSleeps::pendingCount() const {
    return std::count_if(m_state->waits.begin(), m_state->waits.end(),
                         [](const State::Wait& wait) { return !wait.done->isSettled(); });
}

bool ManualSleeps::waitForPending(qsizetype count) const {
    return QTest::qWaitFor([&] { return pendingCount() >= count; }, 10000);
}

void ManualSleeps::finishOldest() {
    for (const State::Wait& wait : m_state->waits) {
        if (wait.done->resolve(true))
            return;
    }
}

bool ManualSleeps::finishInTurn(int count) {
    for (int finished = 0; finished < count; ++finished) {
        if (!waitForPending())
            return false;
        finishOldest();
    }
    return true;
}

void ManualSleeps::finishAll() {
    for (const State::Wait& wait : m_state->waits)
        wait.done->resolve(true);
}

void ManualSleeps::failOldest(std::exception_ptr error) {
    for (const State::Wait& wait : m_state->waits) {
        if (wait.done->fail(error))
            return;
    }
}
