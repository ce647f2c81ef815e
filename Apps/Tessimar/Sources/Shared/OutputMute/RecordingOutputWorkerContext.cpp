#include "RecordingOutputWorkerContext.h"

#include <Shared/OutputMute/RecordingOutputObligations.h>

#include <QMetaObject>

namespace OrvoKeyboardHelper {

void RecordingOutputWorkerContext::Inbox::post(std::function<void(RecordingOutputWorkerContext&)> work) {
    const std::lock_guard guard(m_lock);
    if (!m_worker)
        return;
    // A queued call whose receiver is deleted meanwhile is dropped by Qt.
    QMetaObject::invokeMethod(
        m_worker, [context = m_context, work = std::move(work)] { work(*context); }, Qt::QueuedConnection);
}

void RecordingOutputWorkerContext::Inbox::open(QObject* worker, RecordingOutputWorkerContext* context) {
    const std::lock_guard guard(m_lock);
    m_worker = worker;
    m_context = context;
}

void RecordingOutputWorkerContext::Inbox::close() {
    const std::lock_guard guard(m_lock);
    m_worker = nullptr;
    m_context = nullptr;
}

namespace {

QCoro::Task<> runAsActiveWork(RecordingOutputWorkerContext* context,
                              std::function<QCoro::Task<>(CommonKit::CancellationToken)> body,
                              CommonKit::CancellationToken token) {
    const RecordingOutputWorkerContext::ActiveWork active(*context);
    co_await body(std::move(token));
}

} // namespace

CommonKit::TaskHandle
RecordingOutputWorkerContext::launch(std::function<QCoro::Task<>(CommonKit::CancellationToken)> body) {
    return CommonKit::launch(worker, [this, body = std::move(body)](CommonKit::CancellationToken token) {
        return runAsActiveWork(this, body, std::move(token));
    });
}

QCoro::Task<> RecordingOutputWorkerContext::nap(Instant deadline) {
    try {
        co_await clock->sleepUntil(deadline, shutdown.token());
    } catch (const CommonKit::CancelledError&) {
    }
}

QCoro::Task<> RecordingOutputWorkerContext::sleepForPoll(Instant deadline,
                                                         RecordingOutputTiming::Duration interval) {
    const Instant current = now();
    if (current < deadline)
        co_await nap(std::min<Instant>(deadline, current + interval));
}

QCoro::Task<> RecordingOutputWorkerContext::stabilityStage(RecordingOutputRecoveryStabilityStage stage,
                                                           RecordingOutputRouteKey key) {
    if (hooks.onRecoveryStabilityStage)
        co_await hooks.onRecoveryStabilityStage(stage, std::move(key));
}

RecordingOutputRecoveryStatus RecordingOutputWorkerContext::publishRecoveryStatus() {
    const RecordingOutputRecoveryStatus status = parts.obligations->currentRecoveryStatus();
    if (recoveryStatusChanged)
        recoveryStatusChanged(status);
    return status;
}

} // namespace OrvoKeyboardHelper
