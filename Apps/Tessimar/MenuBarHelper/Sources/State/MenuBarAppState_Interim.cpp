#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <cmath>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

// Interim until cancelled recordings can be retried: only the offer's flags exist so far.
void MenuBarAppState::clearCancelledRecordingRetryState() {
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(std::nullopt);
    setPreserveCancelledRecordingRetryAcrossNextReset(false);
}

// Interim until overlay dismissal lands: the automatic dismissal of a popup or toast.
void MenuBarAppState::scheduleOverlayDismiss(double delaySeconds) {
    const auto delay = std::chrono::milliseconds(std::llround(std::max(delaySeconds, 0.0) * 1000.0));
    setDismissTask(CommonKit::launch(this,
                                     [session = QPointer<MenuBarAppState>(this), sleep = m_sleep,
                                      delay](CommonKit::CancellationToken token) -> QCoro::Task<> {
                                         co_await sleep(delay, token);
                                         if (token.isCancelled() || !session)
                                             co_return;
                                         session->setOverlayToast(std::nullopt);
                                         if (!session->overlay().popup)
                                             co_return;
                                         session->setOverlayPopup(std::nullopt);
                                         const TessimarCore::AppState& state =
                                             session->stateMachine().state();
                                         if (!state.isRecording() && !state.isProcessing())
                                             session->setOverlayContainer(ContainerPhase::hidden);
                                     }));
}

} // namespace OrvoKeyboardHelper
