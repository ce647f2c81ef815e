#include "MenuBarAppState.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboardHelper {

QUuid MenuBarAppState::beginProcessingAttempt(const QDateTime& startedAt) {
    endProcessingAttempt();
    QUuid attemptID;
    updateProcessingAttemptTracker(
        [&](TessimarCore::ProcessingAttemptTracker& tracker) { attemptID = tracker.begin(startedAt).id; });
    setShouldShowProcessingCancelButton(false);
    scheduleProcessingCancelEligibility(attemptID, startedAt);
    return attemptID;
}

QUuid MenuBarAppState::ensureProcessingAttemptStarted(const QDateTime& startedAt) {
    TessimarCore::ProcessingAttemptTracker::Attempt attempt;
    updateProcessingAttemptTracker(
        [&](TessimarCore::ProcessingAttemptTracker& tracker) { attempt = tracker.ensureStarted(startedAt); });
    // The window counts from the first start when an attempt was already running.
    scheduleProcessingCancelEligibility(attempt.id, attempt.startedAt);
    return attempt.id;
}

void MenuBarAppState::endProcessingAttempt() {
    if (m_processingCancelTask) {
        m_processingCancelTask->cancel();
        setProcessingCancelTask(std::nullopt);
    }
    updateProcessingAttemptTracker([](TessimarCore::ProcessingAttemptTracker& tracker) { tracker.end(); });
    setShouldShowProcessingCancelButton(false);
}

void MenuBarAppState::scheduleProcessingCancelEligibility(const QUuid& attemptID,
                                                          const QDateTime& startedAt) {
    if (m_processingCancelTask)
        m_processingCancelTask->cancel();
    if (m_shouldShowProcessingCancelButton) {
        if (m_processingCancelTask)
            setProcessingCancelTask(std::nullopt);
        return;
    }
    const double elapsed = double(startedAt.msecsTo(m_now())) / 1000.0;
    double delay = processingCancelDelaySeconds - elapsed;
    if (std::isnan(delay) || delay < 0)
        delay = 0;
    const auto delayMS = std::chrono::milliseconds(std::llround(delay * 1000.0));
    setProcessingCancelTask(
        CommonKit::launch(this,
                          [session = QPointer<MenuBarAppState>(this), sleep = m_sleep, attemptID, startedAt,
                           delayMS](CommonKit::CancellationToken token) -> QCoro::Task<> {
                              if (delayMS.count() > 0)
                                  co_await sleep(delayMS, token); // a cancelled sleep ends the task
                              if (token.isCancelled() || !session)
                                  co_return;
                              session->revealProcessingCancelIfCurrent(attemptID, startedAt);
                          }));
}

void MenuBarAppState::revealProcessingCancelIfCurrent(const QUuid& attemptID, const QDateTime& startedAt) {
    if (!m_processingAttemptTracker.owns(attemptID, startedAt))
        return;
    if (!m_stateMachine->state().allowsProcessingCancellation())
        return;
    setShouldShowProcessingCancelButton(true);
    setProcessingCancelTask(std::nullopt);
}

} // namespace OrvoKeyboardHelper
