#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

namespace CommonKit {

namespace detail {
struct LaunchedTaskState;
}

// Handle of a task started by launch(). Copies refer to the same task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::LaunchedTaskState> state);

    // Before the task started it never starts; after, its cancellation token is cancelled.
    void cancel() const;
    bool isCancelled() const;
    bool hasStarted() const;
    bool isFinished() const;
    // Waits until the task ended (or will never start). Never throws the task's error.
    QCoro::Task<> finished() const;

    // The same task.
    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;

private:
    std::shared_ptr<detail::LaunchedTaskState> m_state;
};

// Starts `body` on a later turn of `context`'s event loop (tasks launched from one thread start in the
// order they were launched) and returns at once. The task does not start if `context` is gone by then.
// An error escaping `body` is logged, not rethrown.
TaskHandle launch(QObject* context, std::function<QCoro::Task<>(CancellationToken)> body);

} // namespace CommonKit
