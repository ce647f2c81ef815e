#include "MenuBarAppState.h"

#include <AnalyticsKit/AnalyticsFunctions.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <Models/VoiceCaptureFailedEvent.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::LocalizedStrings;
using TessimarCore::RecoverableError;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
const QString processingCancelledKey = QStringLiteral("error.processingCancelled");

} // namespace

void MenuBarAppState::handleRecoverableError(const RecoverableError& error, const AppState& previousState) {
    if (error == RecoverableError::processingCancelled) {
        handleProcessingCancelledError(previousState);
        return;
    }
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    endProcessingAttempt();
    cancelCaptureAndFinishOutput(std::nullopt, recordingAudioOperationID());
    m_overlayPresenter->cancelDismiss();
    // A refine time-out keeps the action the refine failure already chose.
    if (error != RecoverableError::refineTimeout ||
        m_overlayPresenter->errorPopupAction() == ErrorPopupActionKind::retry)
        m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::retry);
    m_overlayPresenter->setContainer(ContainerPhase::hidden);

    QString message;
    switch (error) {
    case RecoverableError::noSpeechDetected:
        message = LocalizedStrings::localized(QStringLiteral("error.noSpeechDetected"));
        AnalyticsKit::analyticsTrack(
            VoiceCaptureFailedEvent::from(*m_transcriptionService, m_dictation->recording.duration)
                .event(AppConfig::isAlpha(), m_now()));
        break;
    case RecoverableError::networkTimeout:
        message = LocalizedStrings::localized(QStringLiteral("error.networkTimeout"));
        break;
    case RecoverableError::refineTimeout:
        message = m_errorMessage.value_or(LocalizedStrings::localized(QStringLiteral("error.refineTimeout")));
        break;
    case RecoverableError::recordingCancelled:
        message = LocalizedStrings::localized(QStringLiteral("error.recordingCancelled"));
        break;
    case RecoverableError::processingCancelled:
        break;
    }
    setErrorMessage(message);
    // A cancelled recording whose retry is still being prepared stays up until the user acts.
    if (m_overlayPresenter->showErrorPopup(message) &&
        (error != RecoverableError::recordingCancelled || !m_cancelledRecordingRetryPending))
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
    setTranscribedText({});
}

void MenuBarAppState::handleFatalError(const AppFatalError& error) {
    cancelCaptureAndFinishOutput(std::nullopt, recordingAudioOperationID());
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    endProcessingAttempt();
    const QString message = error.localizedDescription();
    setErrorMessage(message);
    m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    m_overlayPresenter->cancelDismiss();
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    if (m_overlayPresenter->showErrorPopup(message))
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
}

void MenuBarAppState::handleProcessingCancelledError(const AppState& previousState) {
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    endProcessingAttempt();
    m_overlayPresenter->handsFreeHint().dismiss();
    m_overlayPresenter->cancelDismiss();
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    m_dictation->retry.processingCancelRetryAbandoned = false;
    // Cancelled while stopping, the stop's result may still bring the material to retry with; the stop
    // path refreshes the popup again when it arrives.
    const bool fromStopping = previousState.is<AppState::Stopping>();
    refreshProcessingCancelledPopup(!fromStopping, fromStopping);
    CommonKit::logInfo(QStringLiteral("Processing cancelled by user from state ") +
                           previousState.privacySafeLogDescription(),
                       category);
    if (!fromStopping)
        cancelRefining();
}

bool MenuBarAppState::refreshProcessingCancelledPopup(bool scheduleDismiss,
                                                      bool allowWaitingForRetryMaterial) {
    if (m_dictation->retry.processingCancelRetryAbandoned) {
        clearProcessingCancelRetryState(true);
        return saveProcessingCancelledRecordIfPossible(false);
    }
    const bool saved = saveProcessingCancelledRecordIfPossible(true);
    QString key = processingCancelledKey;
    ErrorPopupActionKind action = ErrorPopupActionKind::retry;
    if (saved) {
        m_dictation->setProcessingCancelRetryPending(false);
    } else if (allowWaitingForRetryMaterial) {
        m_dictation->setProcessingCancelRetryPending(true);
    } else {
        m_dictation->setProcessingCancelRetryPending(false);
        m_dictation->retry.processingCancelRetryRequested = false;
        m_dictation->retry.processingCancelRetryAbandoned = false;
        key = QStringLiteral("error.processingCancelledNoRetry");
        action = ErrorPopupActionKind::dismiss;
    }
    const QString message = LocalizedStrings::localized(key);
    setErrorMessage(message);
    m_overlayPresenter->presentErrorPopupAction(action);
    if (m_overlayPresenter->showErrorPopup(message) && scheduleDismiss &&
        !m_dictation->processingCancelRetryPending())
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
    if (!saved)
        return false;
    // A retry pressed while the material was still on its way runs now, once.
    if (m_dictation->retry.processingCancelRetryRequested) {
        m_dictation->retry.processingCancelRetryRequested = false;
        handleRetryButtonPressed();
    }
    return true;
}

void MenuBarAppState::clearProcessingCancelRetryState(bool abandon) {
    m_dictation->setProcessingCancelRetryPending(false);
    m_dictation->retry.processingCancelRetryRequested = false;
    m_dictation->retry.processingCancelRetryAbandoned = abandon;
}

bool MenuBarAppState::saveProcessingCancelledRecordIfPossible(bool markAsDirectRetryTarget) {
    if (m_dictation->retry.savedProcessingCancellationRecord)
        return true;
    if (!m_dictation->transcript.original.trimmed().isEmpty()) {
        // The record takes its reason and diagnostics from the session; lend it the cancellation's.
        const std::optional<QString> message = m_errorMessage;
        const std::optional<OrvoKeyboard::AnalyticsErrorType> type = m_dictation->refine.errorType;
        const std::optional<QString> detail = m_dictation->refine.errorDetail;
        setErrorMessage(processingCancelledKey);
        m_dictation->refine.errorType = OrvoKeyboard::AnalyticsErrorType::unknown;
        m_dictation->refine.errorDetail = QStringLiteral("processing_cancelled");
        const bool saved =
            saveTranscriptionRecord(markAsDirectRetryTarget, LifetimeStatistics::FoldScheduling::immediate);
        setErrorMessage(message);
        m_dictation->refine.errorType = type;
        m_dictation->refine.errorDetail = detail;
        if (!saved)
            return false;
        m_dictation->retry.savedProcessingCancellationRecord = true;
        CommonKit::logInfo(QStringLiteral("Saved processing-cancelled history record with ASR text"),
                           category);
        return true;
    }
    if (!saveAudioOnlyErrorRecord(processingCancelledKey, QStringLiteral("processing_cancelled"),
                                  markAsDirectRetryTarget))
        return false;
    m_dictation->retry.savedProcessingCancellationRecord = true;
    return true;
}

void MenuBarAppState::cancelRefining() {
    // What the cancelled processing still brings back finds its dictation gone; a retry goes on in the
    // successor, with the material.
    replaceDictation(m_dictation->continuedAfterCancelledProcessing());
    m_transcriptionService->cancelTranscription();
    endProcessingAttempt();
}

void MenuBarAppState::handleRetryButtonPressed() {
    m_overlayPresenter->cancelDismiss();
    if (m_overlayPresenter->errorPopupAction() != ErrorPopupActionKind::retry &&
        m_overlayPresenter->errorPopupAction() != ErrorPopupActionKind::waitingRetryMaterial)
        return;
    if (isWaitingForInputRetryMaterial() || hasCurrentInputRetryMaterial()) {
        const std::optional<RecoverableError> error = m_stateMachine->currentRecoverableError();
        bool waitsForMaterial = false;
        if (error == RecoverableError::processingCancelled && m_dictation->processingCancelRetryPending()) {
            m_dictation->retry.processingCancelRetryRequested = true;
            waitsForMaterial = true;
        } else if (error == RecoverableError::recordingCancelled && m_cancelledRecordingRetryPending) {
            setCancelledRecordingRetryRequested(true);
            waitsForMaterial = true;
        }
        if (waitsForMaterial) {
            // The retry runs once the material has been written.
            m_overlayPresenter->setContainer(ContainerPhase::retrying);
            m_overlayPresenter->setPopup(std::nullopt);
            beginProcessingAttempt(m_now());
            return;
        }
        setErrorMessage(std::nullopt);
        m_dictation->refine.errorType = std::nullopt;
        m_dictation->refine.errorDetail = std::nullopt;
        m_stateMachine->send(AppEvent::RetryButtonClicked{});
        return;
    }
    // Nothing to retry with: record again in the last mode.
    switch (m_lastStableRecordingMode.value_or(TessimarCore::RecordingMode::pushToTalk)) {
    case TessimarCore::RecordingMode::handsFree:
        m_stateMachine->send(AppEvent::HandsFreeKeyDown{});
        return;
    case TessimarCore::RecordingMode::translationModeHandsFree:
        m_stateMachine->send(AppEvent::TranslationKeyDown{});
        return;
    case TessimarCore::RecordingMode::pushToTalk:
        break;
    }
    m_stateMachine->send(AppEvent::PrimaryKeyDown{});
}

bool MenuBarAppState::isWaitingForInputRetryMaterial() const {
    const std::optional<RecoverableError> error = m_stateMachine->currentRecoverableError();
    return (error == RecoverableError::processingCancelled && m_dictation->processingCancelRetryPending()) ||
           (error == RecoverableError::recordingCancelled && m_cancelledRecordingRetryPending);
}

bool MenuBarAppState::hasCurrentInputRetryMaterial() const {
    if (m_stateMachine->currentRecoverableError() == RecoverableError::noSpeechDetected)
        return false;
    if (m_dictation->pendingRefineResult() && !m_dictation->pendingRefineResult()->trimmed().isEmpty())
        return true;

    if (m_dictation->hasSuccessfulTranscription() && !m_dictation->transcript.original.isEmpty())
        return true;
    if (m_dictation->stopAudioAttachment())
        return true;
    return m_transcriptionService->lastAudioFile().has_value();
}

} // namespace OrvoKeyboardHelper
