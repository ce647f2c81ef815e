#include "MenuBarAppState.h"

#include <AnalyticsKit/AnalyticsFunctions.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Errors/AudioInputPreparationFailure.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QTimer>

#include <Models/RecordingOutputProtectionError.h>
#include <Models/VoiceCaptureFailedEvent.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::ErrorCategory;
using TessimarCore::ErrorClassification;
using TessimarCore::LocalizedStrings;
using TessimarCore::RecoverableError;
using TessimarCore::TranscriptionError;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
const QString processingCancelledKey = QStringLiteral("error.processingCancelled");

// A copy of the error when it is of type `E` (or derived from it).
template <typename E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

bool isTemporarilyUnavailableRoute(const std::exception_ptr& error) {
    const auto protection = errorAs<RecordingOutputProtectionError>(error);
    return protection &&
           protection->code() == RecordingOutputProtectionError::Code::outputRouteTemporarilyUnavailable;
}

} // namespace

void MenuBarAppState::handleRecoverableError(const RecoverableError& error, const AppState& previousState) {
    if (error == RecoverableError::processingCancelled) {
        handleProcessingCancelledError(previousState);
        return;
    }
    stopAudioLevelMonitoring();
    stopElapsedTimeMonitoring();
    endProcessingAttempt();
    cancelTranscriptionAndFinishOutput();
    if (m_dismissTask)
        m_dismissTask->cancel();
    // A refine time-out keeps the action the refine failure already chose.
    if (error != RecoverableError::refineTimeout || m_errorPopupAction == ErrorPopupActionKind::retry)
        presentErrorPopupAction(ErrorPopupActionKind::retry);
    setOverlayContainer(ContainerPhase::hidden);

    QString message;
    switch (error) {
    case RecoverableError::noSpeechDetected:
        message = LocalizedStrings::localized(QStringLiteral("error.noSpeechDetected"));
        AnalyticsKit::analyticsTrack(
            VoiceCaptureFailedEvent::from(*m_transcriptionService, m_recordingDuration)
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
    if (showErrorPopup(message) &&
        (error != RecoverableError::recordingCancelled || !m_cancelledRecordingRetryPending))
        scheduleErrorPopupDismissIfNeeded(errorPopupDismissDelaySeconds);
    setTranscribedText({});
}

void MenuBarAppState::handleFatalError(const AppFatalError& error) {
    cancelTranscriptionAndFinishOutput();
    stopAudioLevelMonitoring();
    stopElapsedTimeMonitoring();
    endProcessingAttempt();
    const QString message = error.localizedDescription();
    setErrorMessage(message);
    presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    if (m_dismissTask)
        m_dismissTask->cancel();
    setOverlayContainer(ContainerPhase::hidden);
    if (showErrorPopup(message))
        scheduleErrorPopupDismissIfNeeded(errorPopupDismissDelaySeconds);
}

void MenuBarAppState::handleProcessingCancelledError(const AppState& previousState) {
    stopAudioLevelMonitoring();
    stopElapsedTimeMonitoring();
    endProcessingAttempt();
    dismissHandsFreeHint();
    if (m_dismissTask)
        m_dismissTask->cancel();
    setOverlayContainer(ContainerPhase::hidden);
    setProcessingCancelRetryAbandoned(false);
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
    if (m_processingCancelRetryAbandoned) {
        clearProcessingCancelRetryState(true);
        return saveProcessingCancelledRecordIfPossible(false);
    }
    const bool saved = saveProcessingCancelledRecordIfPossible(true);
    QString key = processingCancelledKey;
    ErrorPopupActionKind action = ErrorPopupActionKind::retry;
    if (saved) {
        setProcessingCancelRetryPending(false);
    } else if (allowWaitingForRetryMaterial) {
        setProcessingCancelRetryPending(true);
    } else {
        setProcessingCancelRetryPending(false);
        setProcessingCancelRetryRequested(false);
        setProcessingCancelRetryAbandoned(false);
        key = QStringLiteral("error.processingCancelledNoRetry");
        action = ErrorPopupActionKind::dismiss;
    }
    const QString message = LocalizedStrings::localized(key);
    setErrorMessage(message);
    presentErrorPopupAction(action);
    if (showErrorPopup(message) && scheduleDismiss && !m_processingCancelRetryPending)
        scheduleErrorPopupDismissIfNeeded(errorPopupDismissDelaySeconds);
    if (!saved)
        return false;
    // A retry pressed while the material was still on its way runs now, once.
    if (m_processingCancelRetryRequested) {
        setProcessingCancelRetryRequested(false);
        handleRetryButtonPressed();
    }
    return true;
}

void MenuBarAppState::clearProcessingCancelRetryState(bool abandon) {
    setProcessingCancelRetryPending(false);
    setProcessingCancelRetryRequested(false);
    setProcessingCancelRetryAbandoned(abandon);
}

bool MenuBarAppState::saveProcessingCancelledRecordIfPossible(bool markAsDirectRetryTarget) {
    if (m_didSaveProcessingCancellationRecord)
        return true;
    if (!m_originalTranscribedText.trimmed().isEmpty()) {
        // The record takes its reason and diagnostics from the session; lend it the cancellation's.
        const std::optional<QString> message = m_errorMessage;
        const std::optional<OrvoKeyboard::AnalyticsErrorType> type = m_lastRefineErrorType;
        const std::optional<QString> detail = m_lastRefineErrorDetail;
        setErrorMessage(processingCancelledKey);
        setLastRefineErrorType(OrvoKeyboard::AnalyticsErrorType::unknown);
        setLastRefineErrorDetail(QStringLiteral("processing_cancelled"));
        const bool saved =
            saveTranscriptionRecord(markAsDirectRetryTarget, LifetimeStatistics::FoldScheduling::immediate);
        setErrorMessage(message);
        setLastRefineErrorType(type);
        setLastRefineErrorDetail(detail);
        if (!saved)
            return false;
        setDidSaveProcessingCancellationRecord(true);
        CommonKit::logInfo(QStringLiteral("Saved processing-cancelled history record with ASR text"),
                           category);
        return true;
    }
    if (!saveAudioOnlyErrorRecord(processingCancelledKey, QStringLiteral("processing_cancelled"),
                                  markAsDirectRetryTarget))
        return false;
    setDidSaveProcessingCancellationRecord(true);
    return true;
}

void MenuBarAppState::cancelRefining() {
    setHistoryPendingInsertion(std::nullopt);
    // Results that still carry the old token are dropped.
    setSessionToken(m_sessionToken + 1);
    m_transcriptionService->cancelTranscription();
    endProcessingAttempt();
    setActiveRefineAttempt(std::nullopt);
}

void MenuBarAppState::handleRetryButtonPressed() {
    if (m_dismissTask)
        m_dismissTask->cancel();
    if (m_errorPopupAction != ErrorPopupActionKind::retry &&
        m_errorPopupAction != ErrorPopupActionKind::waitingRetryMaterial)
        return;
    if (isWaitingForInputRetryMaterial() || hasCurrentInputRetryMaterial()) {
        const std::optional<RecoverableError> error = m_stateMachine->currentRecoverableError();
        bool waitsForMaterial = false;
        if (error == RecoverableError::processingCancelled && m_processingCancelRetryPending) {
            setProcessingCancelRetryRequested(true);
            waitsForMaterial = true;
        } else if (error == RecoverableError::recordingCancelled && m_cancelledRecordingRetryPending) {
            setCancelledRecordingRetryRequested(true);
            waitsForMaterial = true;
        }
        if (waitsForMaterial) {
            // The retry runs once the material has been written.
            setOverlayContainer(ContainerPhase::retrying);
            setOverlayPopup(std::nullopt);
            beginProcessingAttempt(m_now());
            return;
        }
        setErrorMessage(std::nullopt);
        setLastRefineErrorType(std::nullopt);
        setLastRefineErrorDetail(std::nullopt);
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

void MenuBarAppState::scheduleErrorPopupDismissIfNeeded(double delaySeconds) {
    if (m_dismissTask)
        m_dismissTask->cancel();
    // A retry popup stays while it has, or waits for, something to retry with.
    const bool dismissible = m_errorPopupAction == ErrorPopupActionKind::dismiss ||
                             (m_errorPopupAction == ErrorPopupActionKind::retry &&
                              !isWaitingForInputRetryMaterial() && !hasCurrentInputRetryMaterial());
    if (dismissible)
        scheduleOverlayDismiss(delaySeconds);
}

bool MenuBarAppState::isWaitingForInputRetryMaterial() const {
    const std::optional<RecoverableError> error = m_stateMachine->currentRecoverableError();
    return (error == RecoverableError::processingCancelled && m_processingCancelRetryPending) ||
           (error == RecoverableError::recordingCancelled && m_cancelledRecordingRetryPending);
}

bool MenuBarAppState::hasCurrentInputRetryMaterial() const {
    if (m_stateMachine->currentRecoverableError() == RecoverableError::noSpeechDetected)
        return false;
    if (m_pendingRefineResult && m_pendingRefineResult->token == m_sessionToken &&
        !m_pendingRefineResult->text.trimmed().isEmpty())
        return true;
    if (m_hasSuccessfulTranscription && !m_originalTranscribedText.isEmpty())
        return true;
    if (m_lastStopAudioAttachment)
        return true;
    return m_transcriptionService->lastAudioFile().has_value();
}

void MenuBarAppState::stopAudioLevelMonitoring() {
    m_transcriptionService->setOnAudioLevelUpdate({});
    m_transcriptionService->setOnSpectralResidualsUpdate({});
    setAudioLevel(0);
    setSpectralResiduals(std::nullopt);
}

void MenuBarAppState::stopElapsedTimeMonitoring() {
    if (m_elapsedTimeTimer)
        m_elapsedTimeTimer->stop();
    setElapsedTimeTimer(nullptr);
    setRecordingElapsedSeconds(0);
    setHasShownTimeLimitWarning(false);
}

bool MenuBarAppState::showErrorPopup(const QString& message) {
    // The failure a version block causes is presented after the blocker went up; it must not cover it.
    if (isVersionBlockerPopup(m_overlay.popup))
        return false;
    setOverlayPopup(PopupContent{PopupContent::Error{message}});
    return true;
}

void MenuBarAppState::cancelTranscriptionAndFinishOutput() {
    std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
        m_transcriptionService->currentCaptureStopReceipt();
    const std::optional<QUuid> operationID =
        m_recordingAudioOperation ? std::optional<QUuid>(m_recordingAudioOperation->id) : std::nullopt;
    m_transcriptionService->cancelTranscription();
    if (operationID)
        scheduleRecordingOutputFinish(*operationID, std::move(receipt));
}

void MenuBarAppState::presentErrorPopupAction(ErrorPopupActionKind action) {
    setErrorPopupAction(action);
    setIsNonRetryableError(action != ErrorPopupActionKind::retry);
}

void MenuBarAppState::setErrorPopupAction(const ErrorClassification& classification) {
    switch (classification.category) {
    case ErrorCategory::auth:
    case ErrorCategory::permission:
    case ErrorCategory::audioInput:
        presentErrorPopupAction(ErrorPopupActionKind::dismiss);
        return;
    case ErrorCategory::network:
    case ErrorCategory::noSpeech:
    case ErrorCategory::server:
    case ErrorCategory::cancelled:
    case ErrorCategory::unknown:
        break;
    }
    presentErrorPopupAction(classification.isRetryable ? ErrorPopupActionKind::retry
                                                       : ErrorPopupActionKind::dismiss);
}

QString MenuBarAppState::userFacingErrorMessage(const std::exception_ptr& error) {
    if (isTemporarilyUnavailableRoute(error))
        return LocalizedStrings::localized(QStringLiteral("error.audioRouteChangeRetry"));
    if (const auto text = LocalizedStrings::text(TessimarCore::classifyError(error).displayKey))
        return *text;
    if (const auto transcription = errorAs<TranscriptionError>(error)) {
        switch (transcription->kind()) {
        case TranscriptionError::Kind::recordingFailed:
        case TranscriptionError::Kind::transcriptionFailed:
        case TranscriptionError::Kind::unknown:
            return OrvoKeyboard::TranscriptionRecord::localizedErrorReason(transcription->message());
        case TranscriptionError::Kind::sessionInvalidated:
            return {};
        case TranscriptionError::Kind::unsupportedLocale:
        case TranscriptionError::Kind::notAuthorized:
        case TranscriptionError::Kind::notSupported:
        case TranscriptionError::Kind::noAudioInput:
        case TranscriptionError::Kind::cancelled:
            break;
        }
    }
    return OrvoKeyboard::TranscriptionRecord::localizedErrorReason(CommonKit::describeError(error));
}

void MenuBarAppState::setRecordingStartErrorPopupAction(const ErrorClassification& classification) {
    Q_UNUSED(classification);
    presentErrorPopupAction(ErrorPopupActionKind::dismiss);
}

AppFatalError MenuBarAppState::recordingStartFatalError(const std::exception_ptr& error,
                                                        const QString& localizedMessage,
                                                        const ErrorClassification& classification) {
    if (errorAs<TessimarCore::AudioInputPreparationFailure>(error))
        return AppFatalError::ClamshellNoAudioInput{};
    if (isTemporarilyUnavailableRoute(error))
        return AppFatalError::Unknown{localizedMessage};
    if (const auto transcription = errorAs<TranscriptionError>(error)) {
        if (transcription->kind() == TranscriptionError::Kind::noAudioInput)
            return AppFatalError::NoAudioInput{};
        if (transcription->kind() == TranscriptionError::Kind::notAuthorized)
            return AppFatalError::MicrophoneNotAuthorized{};
    }
    switch (classification.category) {
    case ErrorCategory::auth:
        return AppFatalError::NotAuthenticated{};
    case ErrorCategory::permission:
        return AppFatalError::MicrophoneNotAuthorized{};
    case ErrorCategory::audioInput:
        return AppFatalError::NoAudioInput{};
    case ErrorCategory::cancelled:
        return AppFatalError::Unknown{localizedMessage};
    case ErrorCategory::network:
    case ErrorCategory::noSpeech:
    case ErrorCategory::server:
    case ErrorCategory::unknown:
        break;
    }
    return AppFatalError::TranscriptionFailed{localizedMessage};
}

} // namespace OrvoKeyboardHelper
