#include "MenuBarAppState.h"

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

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
constexpr double hallucinationWordsPerSecond = 10.0;
constexpr double leastAudioOnlyRecordingSeconds = 1.0;
constexpr double slowEditSelectionRefreshSeconds = 0.05;

double secondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace

bool MenuBarAppState::isProcessingCancelledError() const {
    const AppState& state = m_stateMachine->state();
    const auto* error = state.get<AppState::Error>();
    return error && error->kind == RecoverableError::processingCancelled;
}

double MenuBarAppState::sanitizedRecordingDuration(double raw) {
    return std::isfinite(raw) && raw > 0 ? std::min(raw, recordingDurationLimitSeconds) : 0.0;
}

void MenuBarAppState::updateStopDurations(std::chrono::steady_clock::time_point stopBegan) {
    const std::optional<TessimarCore::StreamingASRMetrics> metrics =
        m_transcriptionService->lastStreamingMetrics();
    setLastAsrDuration(metrics && metrics->commitToFinalDuration ? *metrics->commitToFinalDuration
                                                                 : secondsSince(stopBegan));
    updateRecordingDurationFromStop();
}

void MenuBarAppState::updateRecordingDurationFromStop() {
    const bool fromFile = m_dictation->stopAudioAttachment().has_value();
    const double raw = fromFile
                           ? static_cast<double>(m_dictation->stopAudioAttachment()->file.durationMS) / 1000.0
                           : m_transcriptionService->lastRecordingDuration();
    const double sanitized = sanitizedRecordingDuration(raw);
    logDurationSanitization(raw, sanitized,
                            fromFile ? QStringLiteral("audioFile.durationMS")
                                     : QStringLiteral("lastRecordingDuration"));
    m_dictation->recording.duration = sanitized;
}

QCoro::Task<bool> MenuBarAppState::awaitStopAudioAttachment(QPointer<Dictation> dictation,
                                                            const QString& staleLog) {
    if (m_dictation->stopAudioAttachment() || !m_dictation->recording.stopAudioAttachmentTask)
        co_return true;
    const QPointer<MenuBarAppState> self(this);
    const AudioAttachmentTask pending = m_dictation->recording.stopAudioAttachmentTask;
    const std::optional<TranscriptionAudioAttachment> attachment =
        co_await CommonKit::awaitCompletion(pending);
    if (!self)
        co_return false;
    if (!isCurrent(dictation)) {
        CommonKit::logDebug(staleLog, category);
        co_return false;
    }
    m_dictation->setStopAudioAttachment(attachment);
    co_return true;
}

void MenuBarAppState::dropStopAudioAttachment() {
    m_dictation->setStopAudioAttachment(std::nullopt);
    m_dictation->recording.stopAudioAttachmentTask = nullptr;
}

QCoro::Task<> MenuBarAppState::stopRecording() {
    const QPointer<Dictation> dictation = m_dictation.get();
    if (!m_stateMachine->state().isStopping()) {
        CommonKit::logDebug(QStringLiteral("Ignoring stale stopRecording invocation (state=%1)")
                                .arg(m_stateMachine->state().privacySafeLogDescription()),
                            category);
        co_return;
    }
    m_overlayPresenter->stopAudioLevelMonitoring();
    m_overlayPresenter->stopElapsedTimeMonitoring();
    m_overlayPresenter->handsFreeHint().dismiss();

    if (m_stateMachine->isTooBriefForTranscriptionStop()) {
        m_dictation->recording.startTime = std::nullopt;
        m_dictation->recording.duration = 0;
        cancelCaptureAndFinishOutput(std::nullopt, recordingAudioOperationID());
        showInfoOverlay();
        m_stateMachine->send(AppEvent::RecordingCancelled{});
        co_return;
    }

    // The refinement's token is read while the final transcript is awaited, not after it.
    m_refineTokenReadAhead();
    m_overlayPresenter->setContainer(ContainerPhase::transcribing);
    beginProcessingAttempt(m_now());
    m_dictation->recording.startTime = std::nullopt;
    setProcessingStartTime(m_now());
    const auto stopBegan = std::chrono::steady_clock::now();

    const QPointer<MenuBarAppState> self(this);
    // Every way out of the stop that keeps a record encrypts its fields.
    const std::shared_ptr<CommonKit::Completion<bool>> fieldKey = readFieldKeyAhead();
    std::exception_ptr failure;
    std::optional<StopTranscriptionResult> result;
    try {
        const TessimarCore::StopTranscriptionSnapshot snapshot =
            m_transcriptionService->beginStopTranscription();
        if (m_recordingAudioOperation)
            scheduleRecordingOutputFinish(m_recordingAudioOperation->id, snapshot.captureStopReceipt);

        // The final transcript is awaited in a task of its own while the selection of a voice edit is read.
        auto finished = std::make_shared<CommonKit::Completion<StopTranscriptionResult>>();
        CommonKit::launch(this,
                          [service = m_transcriptionService, snapshot,
                           finished](CommonKit::CancellationToken) -> QCoro::Task<> {
                              try {
                                  finished->resolve(co_await service->finishStopTranscription(snapshot));
                              } catch (...) {
                                  finished->fail(std::current_exception());
                              }
                          });
        insertionParts().snapshotReader->prepare(QStringLiteral("CLIPBOARD"),
                                                 PasteboardSnapshotReader::stopBudget);
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        co_await attemptEarlyEditSelectionCaptureIfNeeded();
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
    m_dictation->earlyRawDelivery = result->earlyRawDelivery;
    m_dictation->setStopAudioAttachment(result->audioAttachment);
    m_dictation->recording.stopAudioAttachmentTask = result->pendingAudioAttachment;
    const QString trimmed = result->text.trimmed();

    if (isProcessingCancelledError()) {
        // Cancelled while the stop ran: what arrived is kept as the material of a retry.
        updateStopDurations(stopBegan);
        if (!trimmed.isEmpty()) {
            setTranscribedText(result->text);
            m_dictation->transcript.original = result->text;
            m_dictation->transcript.raw = result->text;
            m_dictation->setHasSuccessfulTranscription(true);
            m_dictation->transcript.detectedLanguage = m_transcriptionService->detectedLanguage();
            m_dictation->transcript.detectedEmotion = m_transcriptionService->detectedEmotion();
        } else if (!co_await awaitStopAudioAttachment(
                       dictation,
                       QStringLiteral("Discarding stale processing-cancelled save after attachment await"))) {
            co_return;
        }
        refreshProcessingCancelledPopup(true, false);
        CommonKit::logInfo(QStringLiteral("Captured stop result after processing cancellation; saved retry "
                                          "material if available"),
                           category);
        co_return;
    }
    if (!m_stateMachine->state().isStopping()) {
        dropStopAudioAttachment();
        CommonKit::logDebug(QStringLiteral("Discarding stale stopRecording result (state=%1)")
                                .arg(m_stateMachine->state().privacySafeLogDescription()),
                            category);
        co_return;
    }
    updateStopDurations(stopBegan);

    if (trimmed.isEmpty()) {
        if (m_dictation->recording.duration >= leastAudioOnlyRecordingSeconds) {
            if (!co_await awaitStopAudioAttachment(
                    dictation,
                    QStringLiteral("Discarding stale empty-transcription save after attachment await")))
                co_return;
            saveAudioOnlyErrorRecord(QStringLiteral("error.noSpeechDetected"),
                                     QStringLiteral("empty_transcription"), false);
        }
        m_stateMachine->send(AppEvent::RecordingStopComplete{.hasAudio = false, .durationMS = 0});
        co_return;
    }

    if (m_dictation->recording.duration > 0) {
        const qsizetype words = TessimarCore::WordCounter::count(trimmed);
        const double rate = static_cast<double>(words) / m_dictation->recording.duration;
        if (rate > hallucinationWordsPerSecond) {
            // Far faster than anyone speaks: the recogniser made it up. The audio stays for a retry.
            CommonKit::logWarning(QStringLiteral("ASR hallucination detected: %1 words/s (threshold: 10.0), "
                                                 "discarding %2 words in %3s")
                                      .arg(QString::number(rate, 'f', 1))
                                      .arg(words)
                                      .arg(QString::number(m_dictation->recording.duration, 'f', 1)),
                                  category);
            if (!co_await awaitStopAudioAttachment(
                    dictation, QStringLiteral("Discarding stale hallucination save after attachment await")))
                co_return;
            if (!saveAudioOnlyErrorRecord(QStringLiteral("error.popup.description"),
                                          QStringLiteral("asr_hallucination_discarded"), false))
                m_transcriptionService->discardSessionAudioFile();
            dropStopAudioAttachment();
            m_stateMachine->send(AppEvent::RecordingStopComplete{.hasAudio = false, .durationMS = 0});
            co_return;
        }
    }

    m_stateMachine->send(AppEvent::RecordingStopComplete{.hasAudio = true, .durationMS = 0});
    if (!m_stateMachine->state().is<AppState::Finishing>())
        co_return;
    setTranscribedText(result->text);
    m_dictation->transcript.original = result->text;
    m_dictation->transcript.raw = result->text;
    m_dictation->setHasSuccessfulTranscription(true);
    const auto refreshStarted = std::chrono::steady_clock::now();
    co_await refreshEditSelectionModeAfterStopIfNeeded();
    if (!self)
        co_return;
    if (const double refresh = secondsSince(refreshStarted); refresh > slowEditSelectionRefreshSeconds)
        CommonKit::logDebug(
            QStringLiteral("Edit selection refresh took %1ms").arg(QString::number(refresh * 1000.0, 'f', 0)),
            category);
    m_dictation->transcript.detectedLanguage = m_transcriptionService->detectedLanguage();
    m_dictation->transcript.detectedEmotion = m_transcriptionService->detectedEmotion();
    co_await continueWithRefining(result->text);
}

void MenuBarAppState::discardEarlyRawDelivery(const StopTranscriptionResult::EarlyRawDelivery& delivery) {
    // The coordinator itself, whatever the newer session dictates: a ticket left behind would hold one of
    // its few places until it expires.
    if (const std::optional<TessimarCore::BackgroundRefinementContext> context =
            m_backgroundRefinementContextProvider();
        context && context->coordinator)
        context->coordinator->discard(delivery.ticket);
}

void MenuBarAppState::failStopRecording(const QPointer<Dictation>& dictation,
                                        const std::exception_ptr& error) {
    const bool processingCancelled = isProcessingCancelledError();
    if (!isCurrent(dictation) || (!m_stateMachine->state().isStopping() && !processingCancelled)) {
        CommonKit::logDebug(
            QStringLiteral("Ignoring stale stopRecording error (current=%1, state=%2, error=%3)")
                .arg(isCurrent(dictation) ? QStringLiteral("true") : QStringLiteral("false"),
                     m_stateMachine->state().privacySafeLogDescription(), CommonKit::describeError(error)),
            category);
        return;
    }

    if (processingCancelled && m_dictation->retry.savedProcessingCancellationRecord) {
        CommonKit::logInfo(
            QStringLiteral("Ignoring stopRecording error after processing-cancelled retry record was saved"),
            category);
        return;
    }
    m_dictation->editSelection.earlySelectedText = std::nullopt;
    m_dictation->editSelection.didAttemptEarlyCapture = false;
    m_dictation->editSelection.activatedLate = false;
    m_dictation->start.refineConfigBoundEditMode = std::nullopt;
    const TessimarCore::ErrorClassification classification = TessimarCore::classifyError(error);
    const QString message = OverlayPresenter::userFacingErrorMessage(error);
    setErrorMessage(message);
    m_overlayPresenter->presentErrorPopupAction(classification);
    if (classification.category == ErrorCategory::auth)
        m_stateMachine->send(AppEvent::RecordingFailed{AppFatalError::NotAuthenticated{}});
    else
        m_stateMachine->send(AppEvent::TranscriptionFailed{message});
    m_overlayPresenter->setPopup(PopupContent::error(message));
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
    // The error record keeps how long the recording was, and a retry that succeeds keeps it with it.
    updateRecordingDurationFromStop();
    saveErrorRecord(error);
}

void MenuBarAppState::showInfoOverlay() {
    setTranscribedText(QString());
    m_dictation->transcript.original = QString();
    m_dictation->transcript.raw = QString();
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    const TessimarCore::ShortcutConfiguration configuration = m_shortcutConfiguration();
    const QString label =
        configuration.primaryModifiers.isEmpty()
            ? QStringLiteral("fn")
            : configuration.primaryModifiers.first().keyCapLabels().join(QStringLiteral(" + "));
    m_hintManager->trackShortPress(label);
    if (const std::optional<TessimarCore::HintContent>& hint = m_hintManager->activeHint())
        m_overlayPresenter->setPopup(PopupContent{*hint});
    CommonKit::logDebug(QStringLiteral("Short press detected, hint triggered"), category);
}

} // namespace OrvoKeyboardHelper
