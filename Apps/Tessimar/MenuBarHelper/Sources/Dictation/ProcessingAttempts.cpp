#include "ProcessingAttempts.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Overlay/OverlayPresenter.h>
#include <cmath>

namespace OrvoKeyboardHelper {

ProcessingAttempts::ProcessingAttempts(const TessimarCore::AppStateMachine& stateMachine,
                                       OverlayPresenter& overlay, std::function<QDateTime()> now, Sleep sleep)
    : m_stateMachine(stateMachine)
    , m_overlay(overlay)
    , m_now(std::move(now))
    , m_sleep(std::move(sleep)) {}

ProcessingAttempts::~ProcessingAttempts() {
    // The reveal ends with the part rather than wake into a part that is gone.
    if (m_cancelTask)
        m_cancelTask->cancel();
}

QUuid ProcessingAttempts::begin(const QDateTime& startedAt) {
    end();
    QUuid attemptID;
    updateTracker(
        [&](TessimarCore::ProcessingAttemptTracker& tracker) { attemptID = tracker.begin(startedAt).id; });
    setShouldShowCancelButton(false);
    scheduleCancelEligibility(attemptID, startedAt);
    return attemptID;
}

QUuid ProcessingAttempts::ensureStarted(const QDateTime& startedAt) {
    TessimarCore::ProcessingAttemptTracker::Attempt attempt;
    updateTracker(
        [&](TessimarCore::ProcessingAttemptTracker& tracker) { attempt = tracker.ensureStarted(startedAt); });
    scheduleCancelEligibility(attempt.id, attempt.startedAt);
    return attempt.id;
}

void ProcessingAttempts::end() {
    if (m_cancelTask) {
        m_cancelTask->cancel();
        m_cancelTask.reset();
    }
    updateTracker([](TessimarCore::ProcessingAttemptTracker& tracker) { tracker.end(); });
    setShouldShowCancelButton(false);
}

void ProcessingAttempts::setShouldShowCancelButton(bool value) {
    if (m_shouldShowCancelButton == value)
        return;
    m_shouldShowCancelButton = value;
    Q_EMIT shouldShowCancelButtonChanged();
    m_overlay.invalidateLayout();
}

// An update in place notifies every time.
void ProcessingAttempts::updateTracker(
    const std::function<void(TessimarCore::ProcessingAttemptTracker&)>& update) {
    update(m_tracker);
    Q_EMIT trackerChanged();
}

void ProcessingAttempts::scheduleCancelEligibility(const QUuid& attemptID, const QDateTime& startedAt) {
    if (m_cancelTask)
        m_cancelTask->cancel();
    if (m_shouldShowCancelButton) {
        m_cancelTask.reset();
        return;
    }
    const double elapsed = double(startedAt.msecsTo(m_now())) / 1000.0;
    double delay = cancelDelaySeconds - elapsed;
    if (std::isnan(delay) || delay < 0)
        delay = 0;
    const auto delayMS = std::chrono::milliseconds(std::llround(delay * 1000.0));
    m_cancelTask =
        CommonKit::launch(this,
                          [part = QPointer<ProcessingAttempts>(this), sleep = m_sleep, attemptID, startedAt,
                           delayMS](CommonKit::CancellationToken token) -> QCoro::Task<> {
                              if (delayMS.count() > 0)
                                  co_await sleep(delayMS, token); // a cancelled sleep ends the task
                              if (token.isCancelled() || !part)
                                  co_return;
                              part->revealCancelIfCurrent(attemptID, startedAt);
                          });
}

void ProcessingAttempts::revealCancelIfCurrent(const QUuid& attemptID, const QDateTime& startedAt) {
    if (!m_tracker.owns(attemptID, startedAt))
        return;
    if (!m_stateMachine.state().allowsProcessingCancellation())
        return;
    setShouldShowCancelButton(true);
    m_cancelTask.reset();
}

} // namespace OrvoKeyboardHelper
