#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

// The back-off of the helper's store preparation: runs an operation once after 30 s, 60 s, then 300 s
// for every later failure. At most one retry waits; a supersession (a new attempt started another way,
// or the program ending) drops it, and a raised generation fences off a wait that completed before its
// cancellation took effect. Main thread only.
class HelperDatabasePreparationRetryScheduler : public QObject {
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using Operation = std::function<void()>;

    static const QList<std::chrono::milliseconds>& defaultRetryDelays();

    // `retryDelays` must not be empty; the sleep defaults to CommonKit::sleepFor.
    explicit HelperDatabasePreparationRetryScheduler(
        QList<std::chrono::milliseconds> retryDelays = defaultRetryDelays(), Sleep sleep = {},
        QObject* parent = nullptr);
    ~HelperDatabasePreparationRetryScheduler() override;

    // Runs `operation` once after the current back-off delay unless superseded first; dropped while a
    // retry is pending.
    void schedule(Operation operation);
    // Drops the pending retry, keeping the back-off where it is.
    void supersede();
    // After a success the next failure waits the first delay again.
    void resetFailureCount() { m_failureCount = 0; }

    qint64 failureCount() const { return m_failureCount; }
    qint64 generation() const { return m_generation; }
    bool hasPendingRetry() const { return m_retryTask.has_value(); }

private:
    QCoro::Task<> runRetry(std::chrono::milliseconds delay, qint64 generation, Operation operation,
                           CommonKit::CancellationToken token);

    QList<std::chrono::milliseconds> m_retryDelays;
    Sleep m_sleep;
    qint64 m_failureCount = 0;
    qint64 m_generation = 0;
    std::optional<CommonKit::TaskHandle> m_retryTask;
};

} // namespace OrvoKeyboardHelper
