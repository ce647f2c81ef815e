#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

QUuid MenuBarAppState::beginCancelledRecordingRetry() {
    const QUuid retryID = QUuid::createUuid();
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(retryID);
    setPreserveCancelledRecordingRetryAcrossNextReset(true);
    m_dictation->retry.directRetryTargetRecordID = std::nullopt;
    m_dictation->setStopAudioAttachment(std::nullopt);
    // Dropped, not cancelled: its writer may still finish for the record it belongs to.
    m_dictation->recording.stopAudioAttachmentTask = {};
    return retryID;
}

bool MenuBarAppState::isCurrentCancelledRecordingRetry(const QUuid& retryID) const {
    return m_cancelledRecordingRetryID == retryID;
}

bool MenuBarAppState::prepareCancelledRecordingRetryPopup(const QUuid& retryID) {
    if (!isCurrentCancelledRecordingRetry(retryID)) {
        CommonKit::logDebug(QStringLiteral("Ignoring stale cancelled-recording retry popup (retryID=") +
                                retryID.toString(QUuid::WithoutBraces) + QStringLiteral(")"),
                            category);
        return false;
    }
    setCancelledRecordingRetryPending(true);
    setCancelledRecordingRetryRequested(false);
    m_dictation->setStopAudioAttachment(std::nullopt);
    m_dictation->recording.stopAudioAttachmentTask = {};
    const auto cancelDismissal = [this] { m_overlayPresenter->cancelDismiss(true); };
    cancelDismissal();
    m_stateMachine->send(TessimarCore::AppEvent::RecordingCancelledRetryReady{});
    // The popup that event brings up waits for the material; no dismissal may close it meanwhile.
    cancelDismissal();
    return true;
}

void MenuBarAppState::clearCancelledRecordingRetryAfterMaterialFailure(const QUuid& retryID) {
    if (!isCurrentCancelledRecordingRetry(retryID))
        return;
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(std::nullopt);
    setPreserveCancelledRecordingRetryAcrossNextReset(false);
    m_dictation->retry.directRetryTargetRecordID = std::nullopt;
    m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    const QString message =
        TessimarCore::LocalizedStrings::localized(QStringLiteral("error.recordingCancelled"));
    setErrorMessage(message);
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    m_overlayPresenter->showErrorPopup(message);
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
}

void MenuBarAppState::clearCancelledRecordingRetryState() {
    setCancelledRecordingRetryPending(false);
    setCancelledRecordingRetryRequested(false);
    setCancelledRecordingRetryID(std::nullopt);
    setPreserveCancelledRecordingRetryAcrossNextReset(false);
    m_dictation->retry.directRetryTargetRecordID = std::nullopt;
    m_dictation->setStopAudioAttachment(std::nullopt);
    m_dictation->recording.stopAudioAttachmentTask = {};
}

} // namespace OrvoKeyboardHelper
