#include "DictationStop.h"

#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Language/WordCounter.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoroTimer>
#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationCompletion.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/DictationSession.h>
#include <Dictation/ProcessingAttempts.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <chrono>
#include <cmath>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::ErrorCategory;
using TessimarCore::RecoverableError;
using TessimarCore::StopTranscriptionResult;
using TessimarCore::TranscriptionAudioAttachment;

namespace {

const CommonKit::LogCategory dictationStopLog{QStringLiteral("MenuBarState")};
constexpr double hallucinationWordsPerSecond = 10.0;
constexpr double leastAudioOnlyRecordingSeconds = 1.0;
constexpr double slowEditSelectionRefreshSeconds = 0.05;

double secondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The dictation's end leaves nothing that retries it from its recording: it was cancelled, or failed in a
// way only the user can mend (no microphone, no permission, not signed in). A transcription failure may
// still offer a retry from the recording, and an error of the machine does.
bool offersNoRetryFromTheRecording(const AppState& state) {
    if (state.is<AppState::Idle>())
        return true;
    const auto* failure = state.get<AppState::Failure>();
    return failure && !failure->kind.is<AppFatalError::TranscriptionFailed>() &&
           !failure->kind.is<AppFatalError::Unknown>();
}

} // namespace

DictationStop::DictationStop(DictationSession& session)
    : DictationStep(session) {}

bool DictationStop::isProcessingCancelledError() const {
    const AppState& state = m_stateMachine->state();
    const auto* error = state.get<AppState::Error>();
    return error && error->kind == RecoverableError::processingCancelled;
}

double DictationStop::sanitizedRecordingDuration(double raw) {
    return std::isfinite(raw) && raw > 0 ? std::min(raw, DictationSession::recordingDurationLimitSeconds)
                                         : 0.0;
}

void DictationStop::updateStopDurations(std::chrono::steady_clock::time_point stopBegan) {
    const std::optional<TessimarCore::StreamingASRMetrics> metrics =
        m_transcriptionService->lastStreamingMetrics();
    setLastAsrDuration(metrics && metrics->commitToFinalDuration ? *metrics->commitToFinalDuration
                                                                 : secondsSince(stopBegan));
    updateRecordingDurationFromStop();
}

void DictationStop::updateRecordingDurationFromStop() {
    const bool fromFile = currentDictation().stopAudioAttachment().has_value();
    const double raw =
        fromFile ? static_cast<double>(currentDictation().stopAudioAttachment()->file.durationMS) / 1000.0
                 : m_transcriptionService->lastRecordingDuration();
    const double sanitized = sanitizedRecordingDuration(raw);
    DictationHistorySaving::logDurationSanitization(raw, sanitized,
                                                    fromFile ? QStringLiteral("audioFile.durationMS")
                                                             : QStringLiteral("lastRecordingDuration"));
    currentDictation().recording.duration = sanitized;
}

QCoro::Task<bool> DictationStop::awaitStopAudioAttachment(QPointer<Dictation> dictation,
                                                          const QString& staleLog) {
    if (currentDictation().stopAudioAttachment() || !currentDictation().recording.stopAudioAttachmentTask)
        co_return true;
    const DictationSession::Pointer self(m_session);
    const Dictation::AudioAttachmentTask pending = currentDictation().recording.stopAudioAttachmentTask;
    const std::optional<TranscriptionAudioAttachment> attachment =
        co_await CommonKit::awaitCompletion(pending);
    if (!self)
        co_return false;
    if (!isCurrent(dictation)) {
        CommonKit::logDebug(staleLog, dictationStopLog);
        co_return false;
    }
    currentDictation().setStopAudioAttachment(attachment);
    co_return true;
}

void DictationStop::dropStopAudioAttachment() {
    currentDictation().setStopAudioAttachment(std::nullopt);
    currentDictation().recording.stopAudioAttachmentTask = nullptr;
}

QCoro::Task<> DictationStop::stopRecording() {
    const QPointer<Dictation> dictation = &currentDictation();
    if (!m_stateMachine->state().isStopping()) {
        CommonKit::logDebug(QStringLiteral("Ignoring stale stopRecording invocation (state=%1)")
                                .arg(m_stateMachine->state().privacySafeLogDescription()),
                            dictationStopLog);
        co_return;
    }
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    m_overlayPresenter->handsFreeHint().dismiss();

    if (m_stateMachine->isTooBriefForTranscriptionStop()) {
        currentDictation().recording.startTime = std::nullopt;
        currentDictation().recording.duration = 0;
        m_session.recordingAudio().cancelCaptureAndFinishOutput(std::nullopt,
                                                                m_session.recordingAudio().operationID());
        showInfoOverlay();
        m_stateMachine->send(AppEvent::RecordingCancelled{});
        co_return;
    }

    // The refinement's token is read while the final transcript is awaited, not after it.
    m_collaborators.refineTokenReadAhead();
    m_overlayPresenter->setContainer(ContainerPhase::transcribing);
    m_processingAttempts->begin(m_collaborators.now());
    currentDictation().recording.startTime = std::nullopt;
    setProcessingStartTime(m_collaborators.now());
    const auto stopBegan = std::chrono::steady_clock::now();

    const DictationSession::Pointer self(m_session);
    // Every way out of the stop that keeps a record encrypts its fields.
    const std::shared_ptr<CommonKit::Completion<bool>> fieldKey =
        m_session.historySaving().readFieldKeyAhead();
    std::exception_ptr failure;
    std::optional<StopTranscriptionResult> result;
    try {
        const TessimarCore::StopTranscriptionSnapshot snapshot =
            m_transcriptionService->beginStopTranscription();
        if (m_session.recordingAudio().operation())
            m_session.recordingAudio().scheduleFinish(m_session.recordingAudio().operation()->id,
                                                      snapshot.captureStopReceipt);

        // The final transcript is awaited in a task of its own while the selection of a voice edit is read.
        auto finished = std::make_shared<CommonKit::Completion<StopTranscriptionResult>>();
        CommonKit::launch(&m_session.sessionObject(),
                          [service = m_transcriptionService, snapshot,
                           finished](CommonKit::CancellationToken) -> QCoro::Task<> {
                              try {
                                  finished->resolve(co_await service->finishStopTranscription(snapshot));
                              } catch (...) {
                                  finished->fail(std::current_exception());
                              }
                          });
        m_session.insertion().insertionParts().snapshotReader->prepare(QStringLiteral("CLIPBOARD"),
                                                                       PasteboardSnapshotReader::stopBudget);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        co_await m_session.editSelection().attemptEarlyEditSelectionCaptureIfNeeded();
        if (!self)
            co_return;
        result = co_await CommonKit::awaitCompletion(finished);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    co_await CommonKit::awaitCompletion(fieldKey);
    if (!self)
        co_return;
    if (failure) {
        failStopRecording(dictation, failure);
        co_return;
    }

    if (!isCurrent(dictation)) {
        if (result->earlyRawDelivery)
            discardEarlyRawDelivery(*result->earlyRawDelivery);
        co_return;
    }
    currentDictation().earlyRawDelivery = result->earlyRawDelivery;
    currentDictation().setStopAudioAttachment(result->audioAttachment);
    currentDictation().recording.stopAudioAttachmentTask = result->pendingAudioAttachment;
    const QString trimmed = result->text.trimmed();

    if (isProcessingCancelledError()) {
        // Cancelled while the stop ran: what arrived is kept as the material of a retry.
        updateStopDurations(stopBegan);
        if (!trimmed.isEmpty()) {
            m_session.setTranscribedText(result->text);
            currentDictation().transcript.original = result->text;
            currentDictation().transcript.raw = result->text;
            currentDictation().setHasSuccessfulTranscription(true);
            currentDictation().transcript.detectedLanguage = m_transcriptionService->detectedLanguage();
            currentDictation().transcript.detectedEmotion = m_transcriptionService->detectedEmotion();
        } else if (!co_await awaitStopAudioAttachment(
                       dictation,
                       QStringLiteral("Discarding stale processing-cancelled save after attachment await"))) {
            co_return;
        }
        m_session.retry().refreshProcessingCancelledPopup(true, false);
        CommonKit::logInfo(QStringLiteral("Captured stop result after processing cancellation; saved retry "
                                          "material if available"),
                           dictationStopLog);
        co_return;
    }
    if (!m_stateMachine->state().isStopping()) {
        // Cancelled, or failed for want of a microphone or a sign-in, while the stop ran: nothing retries
        // from the recording the stop stored, and no record names it.
        if (offersNoRetryFromTheRecording(m_stateMachine->state()))
            m_session.historySaving().removeRecordingNamedByNoRecord(
                currentDictation().stopAudioAttachment(),
                currentDictation().recording.stopAudioAttachmentTask);
        dropStopAudioAttachment();
        CommonKit::logDebug(QStringLiteral("Discarding stale stopRecording result (state=%1)")
                                .arg(m_stateMachine->state().privacySafeLogDescription()),
                            dictationStopLog);
        co_return;
    }
    updateStopDurations(stopBegan);

    if (trimmed.isEmpty()) {
        // A recording too short to keep, or whose record could not be kept, is named by no record.
        if (currentDictation().recording.duration < leastAudioOnlyRecordingSeconds) {
            m_session.historySaving().removeRecordingNamedByNoRecord(
                currentDictation().stopAudioAttachment(),
                currentDictation().recording.stopAudioAttachmentTask);
            dropStopAudioAttachment();
        } else {
            if (!co_await awaitStopAudioAttachment(
                    dictation,
                    QStringLiteral("Discarding stale empty-transcription save after attachment await")))
                co_return;
            if (!m_session.historySaving().saveAudioOnlyErrorRecord(
                    QStringLiteral("error.noSpeechDetected"), QStringLiteral("empty_transcription"), false)) {
                m_session.historySaving().removeRecordingNamedByNoRecord(
                    currentDictation().stopAudioAttachment(), nullptr);
                dropStopAudioAttachment();
            }
        }
        m_stateMachine->send(AppEvent::RecordingStopComplete{.hasAudio = false, .durationMS = 0});
        co_return;
    }

    if (currentDictation().recording.duration > 0) {
        const qsizetype words = TessimarCore::WordCounter::count(trimmed);
        const double rate = static_cast<double>(words) / currentDictation().recording.duration;
        if (rate > hallucinationWordsPerSecond) {
            // Far faster than anyone speaks: the recogniser made it up. The audio stays for a retry.
            CommonKit::logWarning(QStringLiteral("ASR hallucination detected: %1 words/s (threshold: 10.0), "
                                                 "discarding %2 words in %3s")
                                      .arg(QString::number(rate, 'f', 1))
                                      .arg(words)
                                      .arg(QString::number(currentDictation().recording.duration, 'f', 1)),
                                  dictationStopLog);
            if (!co_await awaitStopAudioAttachment(
                    dictation, QStringLiteral("Discarding stale hallucination save after attachment await")))
                co_return;
            if (!m_session.historySaving().saveAudioOnlyErrorRecord(
                    QStringLiteral("error.popup.description"), QStringLiteral("asr_hallucination_discarded"),
                    false))
                m_transcriptionService->discardSessionAudioFile();
            dropStopAudioAttachment();
            m_stateMachine->send(AppEvent::RecordingStopComplete{.hasAudio = false, .durationMS = 0});
            co_return;
        }
    }

    m_stateMachine->send(AppEvent::RecordingStopComplete{.hasAudio = true, .durationMS = 0});
    if (!m_stateMachine->state().is<AppState::Finishing>())
        co_return;
    m_session.setTranscribedText(result->text);
    currentDictation().transcript.original = result->text;
    currentDictation().transcript.raw = result->text;
    currentDictation().setHasSuccessfulTranscription(true);
    const auto refreshStarted = std::chrono::steady_clock::now();
    co_await m_session.editSelection().refreshEditSelectionModeAfterStopIfNeeded();
    if (!self)
        co_return;
    if (const double refresh = secondsSince(refreshStarted); refresh > slowEditSelectionRefreshSeconds)
        CommonKit::logDebug(
            QStringLiteral("Edit selection refresh took %1ms").arg(QString::number(refresh * 1000.0, 'f', 0)),
            dictationStopLog);
    currentDictation().transcript.detectedLanguage = m_transcriptionService->detectedLanguage();
    currentDictation().transcript.detectedEmotion = m_transcriptionService->detectedEmotion();
    co_await m_session.completion().continueWithRefining(result->text);
}

void DictationStop::discardEarlyRawDelivery(const StopTranscriptionResult::EarlyRawDelivery& delivery) {
    // The coordinator itself, whatever the newer session dictates: a ticket left behind would hold one of
    // its few places until it expires.
    if (const std::optional<TessimarCore::BackgroundRefinementContext> context =
            m_collaborators.backgroundRefinementContextProvider();
        context && context->coordinator)
        context->coordinator->discard(delivery.ticket);
}

void DictationStop::failStopRecording(const QPointer<Dictation>& dictation, const std::exception_ptr& error) {
    const bool processingCancelled = isProcessingCancelledError();
    if (!isCurrent(dictation) || (!m_stateMachine->state().isStopping() && !processingCancelled)) {
        CommonKit::logDebug(
            QStringLiteral("Ignoring stale stopRecording error (current=%1, state=%2, error=%3)")
                .arg(isCurrent(dictation) ? QStringLiteral("true") : QStringLiteral("false"),
                     m_stateMachine->state().privacySafeLogDescription(), CommonKit::describeError(error)),
            dictationStopLog);
        return;
    }

    if (processingCancelled && currentDictation().retry.savedProcessingCancellationRecord) {
        CommonKit::logInfo(
            QStringLiteral("Ignoring stopRecording error after processing-cancelled retry record was saved"),
            dictationStopLog);
        return;
    }
    currentDictation().editSelection.earlySelectedText = std::nullopt;
    currentDictation().editSelection.didAttemptEarlyCapture = false;
    currentDictation().editSelection.activatedLate = false;
    currentDictation().start.refineConfigBoundEditMode = std::nullopt;
    const TessimarCore::ErrorClassification classification = TessimarCore::classifyError(error);
    const QString message = OverlayPresenter::userFacingErrorMessage(error);
    m_session.setErrorMessage(message);
    m_overlayPresenter->presentErrorPopupAction(classification);
    if (classification.category == ErrorCategory::auth)
        m_stateMachine->send(AppEvent::RecordingFailed{AppFatalError::NotAuthenticated{}});
    else
        m_stateMachine->send(AppEvent::TranscriptionFailed{message});
    m_overlayPresenter->setPopup(PopupContent::error(message));
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
    // The error record keeps how long the recording was, and a retry that succeeds keeps it with it.
    updateRecordingDurationFromStop();
    m_session.historySaving().saveErrorRecord(error);
}

void DictationStop::showInfoOverlay() {
    m_session.setTranscribedText(QString());
    currentDictation().transcript.original = QString();
    currentDictation().transcript.raw = QString();
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    const TessimarCore::ShortcutConfiguration configuration = m_collaborators.shortcutConfiguration();
    const QString label = (configuration.primaryModifiers.isEmpty() ? TessimarCore::KeyboardShortcut::fn()
                                                                    : configuration.primaryModifiers.first())
                              .displayString();
    m_collaborators.hintManager->trackShortPress(label);
    if (const std::optional<TessimarCore::HintContent>& hint = m_collaborators.hintManager->activeHint())
        m_overlayPresenter->setPopup(PopupContent{*hint});
    CommonKit::logDebug(QStringLiteral("Short press detected, hint triggered"), dictationStopLog);
}

} // namespace OrvoKeyboardHelper
