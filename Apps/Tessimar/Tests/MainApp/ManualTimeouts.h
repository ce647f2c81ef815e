#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <memory>

// Time-outs that run out only when the test says so: each wait is kept with its duration until the test
// fires it, or its token is cancelled (it then throws CancelledError).
class ManualTimeouts {
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CommonKit::CancellationToken token);

    // Durations of the waits still running, in the order they began.
    QList<std::chrono::milliseconds> pending() const;
    // Every duration ever asked for.
    QList<std::chrono::milliseconds> requested() const { return m_requested; }
    // True once every wait has returned, a cancelled one included (it returns a turn after its
    // cancellation).
    bool idle() const { return m_waits.isEmpty(); }
    // Ends the oldest running wait of `duration`; false when none runs.
    bool fire(std::chrono::milliseconds duration);

private:
    struct Wait {
        std::chrono::milliseconds duration;
        std::shared_ptr<CommonKit::Completion<bool>> done;
        CommonKit::CancellationRegistration cancellation;
    };
    QList<std::shared_ptr<Wait>> m_waits;
    QList<std::chrono::milliseconds> m_requested;
};
