#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>

#include <QMetaObject>

namespace CommonKit {

namespace detail {
struct LaunchedTaskState {
    CancellationSource cancellation;
    bool started = false;
    std::shared_ptr<Completion<bool>> done = std::make_shared<Completion<bool>>();
};
} // namespace detail

namespace {

QCoro::Task<> runLaunched(std::function<QCoro::Task<>(CancellationToken)> body,
                          std::shared_ptr<detail::LaunchedTaskState> state) {
    try {
        co_await body(state->cancellation.token());
    } catch (const CancelledError&) {
        // A cancelled task ending with CancelledError ended as asked.
    } catch (const std::exception& error) {
        logError(QStringLiteral("Launched task failed: %1").arg(QString::fromUtf8(error.what())),
                 LogCategory::app());
    } catch (...) {
        logError(QStringLiteral("Launched task failed with an unknown error"), LogCategory::app());
    }
    state->done->resolve(true);
}

} // namespace

TaskHandle::TaskHandle(std::shared_ptr<detail::LaunchedTaskState> state)
    : m_state(std::move(state)) {}

void TaskHandle::cancel() const {
    if (m_state)
        m_state->cancellation.cancel();
}

bool TaskHandle::isCancelled() const {
    return m_state && m_state->cancellation.isCancelled();
}

bool TaskHandle::hasStarted() const {
    return m_state && m_state->started;
}

bool TaskHandle::isFinished() const {
    return !m_state || m_state->done->isSettled();
}

QCoro::Task<> TaskHandle::finished() const {
    if (!m_state)
        co_return;
    co_await awaitCompletion(m_state->done);
}

namespace {
// Settles a task that will never start: Qt drops a queued call whose context object is gone, and the
// call's last copy dies with it.
struct NeverStartedNotice {
    explicit NeverStartedNotice(std::shared_ptr<detail::LaunchedTaskState> launched)
        : state(std::move(launched)) {}
    NeverStartedNotice(const NeverStartedNotice&) = delete;
    NeverStartedNotice& operator=(const NeverStartedNotice&) = delete;
    std::shared_ptr<detail::LaunchedTaskState> state;
    ~NeverStartedNotice() {
        if (!state->started)
            state->done->resolve(false);
    }
};
} // namespace

TaskHandle launch(QObject* context, std::function<QCoro::Task<>(CancellationToken)> body) {
    auto state = std::make_shared<detail::LaunchedTaskState>();
    QPointer<QObject> guard(context);
    auto notice = std::make_shared<NeverStartedNotice>(state);
    const bool queued = QMetaObject::invokeMethod(
        context,
        [state, guard, notice, body = std::move(body)]() mutable {
            if (!guard || state->cancellation.isCancelled()) {
                state->done->resolve(false);
                return;
            }
            state->started = true;
            runLaunched(std::move(body), state);
        },
        Qt::QueuedConnection);
    if (!queued)
        state->done->resolve(false);
    return TaskHandle(state);
}

} // namespace CommonKit
