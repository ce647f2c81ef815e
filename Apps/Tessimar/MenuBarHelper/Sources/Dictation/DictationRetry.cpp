#include "DictationRetry.h"

#include <AnalyticsKit/AnalyticsFunctions.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationCompletion.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationSession.h>
#include <Dictation/DictationStart.h>
#include <Dictation/ProcessingAttempts.h>
#include <Models/RefineRetryError.h>
#include <Models/VoiceCaptureFailedEvent.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::LocalizedStrings;
using TessimarCore::RecoverableError;

namespace {

const CommonKit::LogCategory dictationRetryLog{QStringLiteral("MenuBarState")};

// Missing material is worded by itself: the shared classification knows it only as a generic failure.
QString retryFailureMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RefineRetryError& retryError) {
        return retryError.errorDescription();
    } catch (...) {
    }
    return OverlayPresenter::userFacingErrorMessage(error);
}

const QString processingCancelledKey = QStringLiteral("error.processingCancelled");

} // namespace

DictationRetry::DictationRetry(DictationSession& session)
    : DictationStep(session) {}

QCoro::Task<> DictationRetry::retryFromCachedAudio() {
    if (!m_stateMachine->state().is<AppState::Retrying>())
        co_return;
    // A cancel of this retry hands the dictation on, so a later retry never takes this one's results.
    const QPointer<Dictation> dictation = &currentDictation();
    m_session.starting().setCaptureUsageContext(std::nullopt);
    m_session.setErrorMessage(std::nullopt);
    currentDictation().refine.errorType = std::nullopt;
    currentDictation().refine.errorDetail = std::nullopt;
    m_overlayPresenter->setContainer(ContainerPhase::retrying);
    m_overlayPresenter->setPopup(std::nullopt);
    m_processingAttempts->ensureStarted(m_collaborators.now());

    if (currentDictation().pendingRefineResult() &&
        !currentDictation().pendingRefineResult()->trimmed().isEmpty()) {
        CommonKit::logInfo(QStringLiteral("Instant retry: using cached refine result"), dictationRetryLog);
        const QString text = *currentDictation().pendingRefineResult();
        currentDictation().setPendingRefineResult(std::nullopt);
        m_session.setTranscribedText(text);
        m_session.completion().completeRefinementIfCurrent(text);
        co_return;
    }
    if (currentDictation().hasSuccessfulTranscription() &&
        !currentDictation().transcript.original.isEmpty()) {
        CommonKit::logInfo(QStringLiteral("Refine-only retry: using existing transcription"),
                           dictationRetryLog);
        const QString transcript = currentDictation().transcript.original;
        m_session.setTranscribedText(transcript);
        currentDictation().transcript.raw = transcript;
        co_await m_session.completion().continueWithRefining(transcript);
        co_return;
    }

    QString filename;
    std::optional<QString> fileType;
    qint64 durationMS = 0;
    if (currentDictation().stopAudioAttachment()) {
        filename = currentDictation().stopAudioAttachment()->file.filename;
        durationMS = currentDictation().stopAudioAttachment()->file.durationMS;
        fileType = currentDictation().stopAudioAttachment()->fileType;
    } else if (const std::optional<TessimarCore::AudioFileInfo> file =
                   m_transcriptionService->lastAudioFile()) {
        filename = file->filename;
        durationMS = file->durationMS;
        fileType = m_transcriptionService->lastAudioFileType();
    } else {
        failRetryFromCachedAudio(
            std::make_exception_ptr(RefineRetryError(RefineRetryError::Code::noAudioFile)), dictation);
        co_return;
    }

    const DictationSession::Pointer self(m_session);
    QString transcript;
    std::exception_ptr failure;
    try {
        transcript = co_await m_transcriptionService->retryFromAudioFile(
            filename, fileType, double(durationMS) / 1000, std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        failRetryFromCachedAudio(failure, dictation);
        co_return;
    }
    // Cancelled or replaced meanwhile: the transcript belongs to nothing any more.
    if (!m_stateMachine->state().is<AppState::Retrying>() || !isCurrent(dictation))
        co_return;
    m_session.setTranscribedText(transcript);
    currentDictation().transcript.original = transcript;
    currentDictation().transcript.raw = transcript;
    currentDictation().setHasSuccessfulTranscription(true);
    currentDictation().transcript.detectedLanguage = m_transcriptionService->detectedLanguage();
    currentDictation().transcript.detectedEmotion = m_transcriptionService->detectedEmotion();
    co_await m_session.completion().continueWithRefining(std::move(transcript));
}

void DictationRetry::failRetryFromCachedAudio(const std::exception_ptr& error,
                                              const QPointer<Dictation>& dictation) {
    // A failure that comes back after the retry was left would fail whatever dictation runs now.
    const AppState& state = m_stateMachine->state();
    if (!state.is<AppState::Retrying>() || !isCurrent(dictation)) {
        CommonKit::logInfo(QStringLiteral("Dropping stale retry failure (current=%1, state=%2)")
                               .arg(isCurrent(dictation) ? QStringLiteral("true") : QStringLiteral("false"),
                                    state.privacySafeLogDescription()),
                           dictationRetryLog);
        return;
    }

    const QString message = retryFailureMessage(error);
    m_overlayPresenter->presentErrorPopupAction(TessimarCore::classifyError(error));
    m_stateMachine->send(AppEvent::TranscriptionFailed{message});
    m_session.setErrorMessage(message);
    m_overlayPresenter->showErrorPopup(message);
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
}

void DictationRetry::handleRecoverableError(const RecoverableError& error, const AppState& previousState) {
    if (error == RecoverableError::processingCancelled) {
        handleProcessingCancelledError(previousState);
        return;
    }
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    m_processingAttempts->end();
    m_session.recordingAudio().cancelCaptureAndFinishOutput(std::nullopt,
                                                            m_session.recordingAudio().operationID());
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
            VoiceCaptureFailedEvent::from(*m_transcriptionService, currentDictation().recording.duration)
                .event(AppConfig::isAlpha(), m_collaborators.now()));
        break;
    case RecoverableError::networkTimeout:
        message = LocalizedStrings::localized(QStringLiteral("error.networkTimeout"));
        break;
    case RecoverableError::refineTimeout:
        message = m_session.errorMessage().value_or(
            LocalizedStrings::localized(QStringLiteral("error.refineTimeout")));
        break;
    case RecoverableError::recordingCancelled:
        message = LocalizedStrings::localized(QStringLiteral("error.recordingCancelled"));
        break;
    case RecoverableError::processingCancelled:
        break;
    }
    m_session.setErrorMessage(message);
    // A cancelled recording whose retry is still being prepared stays up until the user acts.
    if (m_overlayPresenter->showErrorPopup(message) &&
        (error != RecoverableError::recordingCancelled ||
         !m_session.cancellation().cancelledRecordingRetryPending()))
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
    m_session.setTranscribedText({});
}

void DictationRetry::handleFatalError(const AppFatalError& error) {
    m_session.recordingAudio().cancelCaptureAndFinishOutput(std::nullopt,
                                                            m_session.recordingAudio().operationID());
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    m_processingAttempts->end();
    const QString message = error.localizedDescription();
    m_session.setErrorMessage(message);
    m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    m_overlayPresenter->cancelDismiss();
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    if (m_overlayPresenter->showErrorPopup(message))
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
}

void DictationRetry::handleProcessingCancelledError(const AppState& previousState) {
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    m_processingAttempts->end();
    m_overlayPresenter->handsFreeHint().dismiss();
    m_overlayPresenter->cancelDismiss();
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    currentDictation().retry.processingCancelRetryAbandoned = false;
    // Cancelled while stopping, the stop's result may still bring the material to retry with; the stop
    // path refreshes the popup again when it arrives.
    const bool fromStopping = previousState.is<AppState::Stopping>();
    refreshProcessingCancelledPopup(!fromStopping, fromStopping);
    CommonKit::logInfo(QStringLiteral("Processing cancelled by user from state ") +
                           previousState.privacySafeLogDescription(),
                       dictationRetryLog);
    if (!fromStopping)
        cancelRefining();
}

bool DictationRetry::refreshProcessingCancelledPopup(bool scheduleDismiss,
                                                     bool allowWaitingForRetryMaterial) {
    if (currentDictation().retry.processingCancelRetryAbandoned) {
        clearProcessingCancelRetryState(true);
        return saveProcessingCancelledRecordIfPossible(false);
    }
    const bool saved = saveProcessingCancelledRecordIfPossible(true);
    QString key = processingCancelledKey;
    ErrorPopupActionKind action = ErrorPopupActionKind::retry;
    if (saved) {
        currentDictation().setProcessingCancelRetryPending(false);
    } else if (allowWaitingForRetryMaterial) {
        currentDictation().setProcessingCancelRetryPending(true);
    } else {
        currentDictation().setProcessingCancelRetryPending(false);
        currentDictation().retry.processingCancelRetryRequested = false;
        currentDictation().retry.processingCancelRetryAbandoned = false;
        key = QStringLiteral("error.processingCancelledNoRetry");
        action = ErrorPopupActionKind::dismiss;
    }
    const QString message = LocalizedStrings::localized(key);
    m_session.setErrorMessage(message);
    m_overlayPresenter->presentErrorPopupAction(action);
    if (m_overlayPresenter->showErrorPopup(message) && scheduleDismiss &&
        !currentDictation().processingCancelRetryPending())
        m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
            OverlayPresenter::errorPopupDismissDelaySeconds);
    if (!saved)
        return false;
    // A retry pressed while the material was still on its way runs now, once.
    if (currentDictation().retry.processingCancelRetryRequested) {
        currentDictation().retry.processingCancelRetryRequested = false;
        handleRetryButtonPressed();
    }
    return true;
}

void DictationRetry::clearProcessingCancelRetryState(bool abandon) {
    currentDictation().setProcessingCancelRetryPending(false);
    currentDictation().retry.processingCancelRetryRequested = false;
    currentDictation().retry.processingCancelRetryAbandoned = abandon;
}

bool DictationRetry::saveProcessingCancelledRecordIfPossible(bool markAsDirectRetryTarget) {
    if (currentDictation().retry.savedProcessingCancellationRecord)
        return true;
    if (!currentDictation().transcript.original.trimmed().isEmpty()) {
        // The record takes its reason and diagnostics from the session; lend it the cancellation's.
        const std::optional<QString> message = m_session.errorMessage();
        const std::optional<OrvoKeyboard::AnalyticsErrorType> type = currentDictation().refine.errorType;
        const std::optional<QString> detail = currentDictation().refine.errorDetail;
        m_session.setErrorMessage(processingCancelledKey);
        currentDictation().refine.errorType = OrvoKeyboard::AnalyticsErrorType::unknown;
        currentDictation().refine.errorDetail = QStringLiteral("processing_cancelled");
        const bool saved = m_session.historySaving().saveTranscriptionRecord(
            markAsDirectRetryTarget, LifetimeStatistics::FoldScheduling::immediate);
        m_session.setErrorMessage(message);
        currentDictation().refine.errorType = type;
        currentDictation().refine.errorDetail = detail;
        if (!saved)
            return false;
        currentDictation().retry.savedProcessingCancellationRecord = true;
        CommonKit::logInfo(QStringLiteral("Saved processing-cancelled history record with ASR text"),
                           dictationRetryLog);
        return true;
    }
    if (!m_session.historySaving().saveAudioOnlyErrorRecord(
            processingCancelledKey, QStringLiteral("processing_cancelled"), markAsDirectRetryTarget))
        return false;
    currentDictation().retry.savedProcessingCancellationRecord = true;
    return true;
}

void DictationRetry::cancelRefining() {
    // What the cancelled processing still brings back finds its dictation gone; a retry goes on in the
    // successor, with the material.
    m_session.continueDictationAfterCancelledProcessing();
    m_transcriptionService->cancelTranscription();
    m_processingAttempts->end();
}

void DictationRetry::handleRetryButtonPressed() {
    m_overlayPresenter->cancelDismiss();
    if (m_overlayPresenter->errorPopupAction() != ErrorPopupActionKind::retry &&
        m_overlayPresenter->errorPopupAction() != ErrorPopupActionKind::waitingRetryMaterial)
        return;
    if (isWaitingForInputRetryMaterial() || hasCurrentInputRetryMaterial()) {
        const std::optional<RecoverableError> error = m_stateMachine->currentRecoverableError();
        bool waitsForMaterial = false;
        if (error == RecoverableError::processingCancelled &&
            currentDictation().processingCancelRetryPending()) {
            currentDictation().retry.processingCancelRetryRequested = true;
            waitsForMaterial = true;
        } else if (error == RecoverableError::recordingCancelled &&
                   m_session.cancellation().cancelledRecordingRetryPending()) {
            m_session.cancellation().setCancelledRecordingRetryRequested(true);
            waitsForMaterial = true;
        }
        if (waitsForMaterial) {
            // The retry runs once the material has been written.
            m_overlayPresenter->setContainer(ContainerPhase::retrying);
            m_overlayPresenter->setPopup(std::nullopt);
            m_processingAttempts->begin(m_collaborators.now());
            return;
        }
        m_session.setErrorMessage(std::nullopt);
        currentDictation().refine.errorType = std::nullopt;
        currentDictation().refine.errorDetail = std::nullopt;
        m_stateMachine->send(AppEvent::RetryButtonClicked{});
        return;
    }
    // Nothing to retry with: record again in the last mode.
    switch (m_session.lastStableRecordingMode().value_or(TessimarCore::RecordingMode::pushToTalk)) {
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

bool DictationRetry::isWaitingForInputRetryMaterial() const {
    const std::optional<RecoverableError> error = m_stateMachine->currentRecoverableError();
    return (error == RecoverableError::processingCancelled &&
            currentDictation().processingCancelRetryPending()) ||
           (error == RecoverableError::recordingCancelled &&
            m_session.cancellation().cancelledRecordingRetryPending());
}

bool DictationRetry::hasCurrentInputRetryMaterial() const {
    if (m_stateMachine->currentRecoverableError() == RecoverableError::noSpeechDetected)
        return false;
    if (currentDictation().pendingRefineResult() &&
        !currentDictation().pendingRefineResult()->trimmed().isEmpty())
        return true;

    if (currentDictation().hasSuccessfulTranscription() && !currentDictation().transcript.original.isEmpty())
        return true;
    if (currentDictation().stopAudioAttachment())
        return true;
    return m_transcriptionService->lastAudioFile().has_value();
}

} // namespace OrvoKeyboardHelper
