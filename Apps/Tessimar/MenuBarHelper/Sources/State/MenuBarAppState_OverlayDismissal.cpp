#include "MenuBarAppState.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Services/Pasteboard.h>
#include <Services/TextInserter.h>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace OrvoKeyboardHelper {

using TessimarCore::RecoverableError;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

// Clears `pasteboard`, writes `text` and reads it back.
bool writeAndVerify(Pasteboard& pasteboard, const QString& text) {
    pasteboard.clear();
    const bool written = pasteboard.setString(text);
    return written && TextInserter::verifyPasteboardText(text, pasteboard).matches;
}

} // namespace

void MenuBarAppState::scheduleOverlayDismiss(double delaySeconds) {
    if (m_dismissTask)
        m_dismissTask->cancel();
    const auto delay = std::chrono::milliseconds(std::llround(std::max(delaySeconds, 0.0) * 1000.0));
    setDismissTask(CommonKit::launch(this,
                                     [session = QPointer<MenuBarAppState>(this), sleep = m_sleep,
                                      delay](CommonKit::CancellationToken token) -> QCoro::Task<> {
                                         try {
                                             co_await sleep(delay, token);
                                         } catch (const CommonKit::CancelledError&) {
                                             co_return;
                                         }
                                         if (!session || token.isCancelled())
                                             co_return;
                                         if (session->overlay().toast)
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

void MenuBarAppState::dismissOverlay() {
    if (m_dismissTask)
        m_dismissTask->cancel();
    const std::optional<RecoverableError> error = m_stateMachine->currentRecoverableError();
    if (error == RecoverableError::processingCancelled &&
        (m_processingCancelRetryPending || m_processingCancelRetryRequested))
        clearProcessingCancelRetryState(true);
    if (error == RecoverableError::recordingCancelled &&
        (m_cancelledRecordingRetryPending || m_cancelledRecordingRetryRequested))
        clearCancelledRecordingRetryState();
    setOverlayPopup(std::nullopt);
    setOverlayToast(std::nullopt);
    setOverlayContainer(ContainerPhase::hidden);
    setErrorPopupAction(ErrorPopupActionKind::retry);
    setIsNonRetryableError(false);
}

bool MenuBarAppState::copyToClipboard() {
    return copyTextToClipboard(m_transcribedText);
}

bool MenuBarAppState::copyTextToClipboard(const QString& text) {
    if (text.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("copyToClipboard: transcribedText is empty, skipping"),
                              category);
        return false;
    }
    if (!writeAndVerify(*insertionParts().pasteboard, text)) {
        CommonKit::logError(QStringLiteral("copyToClipboard failed"), category);
        return false;
    }
    CommonKit::logInfo(QStringLiteral("copyToClipboard chars=") + QString::number(text.size()), category);
    return true;
}

void MenuBarAppState::copyToClipboardFromOverlay() {
    if (!copyToClipboard())
        return;
    setOverlayPopup(std::nullopt);
    setOverlayToast(ToastContent{ToastContent::Success{false}});
    CommonKit::logInfo(QStringLiteral("Copied to clipboard from overlay prompt"), category);
    scheduleOverlayDismiss(1.5);
}

bool MenuBarAppState::copyLastSuccessfulTranscription(Pasteboard& pasteboard) {
    if (!m_lastSuccessfulTranscription)
        return false;
    return writeAndVerify(pasteboard, m_lastSuccessfulTranscription->text);
}

} // namespace OrvoKeyboardHelper
