#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <memory>

// Time-outs that run out only when the test says so: each wait is kept with its duration until the test
// fires it, or its token is cancelled (it then throws CancelledError). A wait cancelled as its owner goes
// may end on a later turn, after these time-outs are gone: it keeps what it reaches alive.
class ManualTimeouts {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token);

    // Durations of the waits still running, in the order they began.
    QList<std::chrono::milliseconds> pending() const;
    // Every duration ever asked for.
    QList<std::chrono::milliseconds> requested() const { return m_state->requested; }
    // Ends the oldest running wait of `duration`; false when none runs.
    bool fire(std::chrono::milliseconds duration);

private:
    struct Wait {
        std::chrono::milliseconds duration;
        std::shared_ptr<CommonKit::Completion<bool>> done;
        CommonKit::CancellationRegistration cancellation;
    };
    struct State {
        QList<std::shared_ptr<Wait>> waits;
        QList<std::chrono::milliseconds> requested;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
