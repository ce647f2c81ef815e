#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

// Waits that only the test ends: each call is recorded with its duration and lasts until the test
// finishes or fails it. A cancelled token ends a wait with CancelledError, unless the sleeps are made to
// ignore cancellation (a wait that completed before its cancellation took effect).
class ManualSleeps {
public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    explicit ManualSleeps(bool honoursCancellation = true);

    Sleep sleep() const;

    // Every duration asked for so far, in order.
    QList<std::chrono::milliseconds> durations() const;
    // Waits still running.
    qsizetype pendingCount() const;
    // Runs the event loop until `count` waits are running; false after 10 s.
    bool waitForPending(qsizetype count = 1) const;
    // Ends the oldest running wait normally, or with `error`.
    void finishOldest();
    // Ends `count` waits one after the other, each once it runs; false when one did not come.
    bool finishInTurn(int count);
    // Ends every running wait normally (a wait that ignores cancellation would otherwise never end).
    void finishAll();
    void failOldest(std::exception_ptr error);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
