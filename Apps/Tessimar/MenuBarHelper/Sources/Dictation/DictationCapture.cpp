#include "DictationCapture.h"

#include <CommonKit/Error.h>
#include <CommonKit/ErrorAs.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionRequest.h>
#include <Shared/OutputMute/RecordingOutputMuteWorker.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Protocols/TranscriptionEvent.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Audio/AudioInputDevice.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <Dictation/Dictation.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationSession.h>
#include <Dictation/DictationStart.h>
#include <Dictation/RecordingStart.h>
#include <Models/RecordingContextNoticeSanitizer.h>
#include <Overlay/OverlayPresenter.h>
#include <Services/RecordingOutputMuteController.h>
#include <exception>

namespace OrvoKeyboardHelper {

using TessimarCore::AppFatalError;
using TessimarCore::TranscriptionError;
using TessimarCore::TranscriptionEvent;

namespace {

const CommonKit::LogCategory dictationCaptureLog{QStringLiteral("MenuBarState")};

const QString audioInputDeviceKey = QStringLiteral("OrvoKeyboard.AudioInputDevice");
const QString audioInputDeviceDisplayNameKey = QStringLiteral("OrvoKeyboard.AudioInputDeviceDisplayName");
const QString previousCaptureStillStopping = QStringLiteral("Previous audio capture is still stopping");

// What a recording stopped by its post-start protection barrier is told: the barrier is about other audio
// output, never the microphone. A briefly unavailable route and a pending output recovery keep the texts
// a start gives them; anything else says that other audio could not be paused.
QString postStartProtectionFailureMessage(const std::exception_ptr& error) {
    using Code = RecordingOutputProtectionError::Code;
    const auto protection = CommonKit::errorAs<RecordingOutputProtectionError>(error);
    if (protection && (protection->code() == Code::outputRouteTemporarilyUnavailable ||
                       protection->code() == Code::recoveryBlocked))
        return OverlayPresenter::userFacingErrorMessage(error);
    return TessimarCore::LocalizedStrings::localized(QStringLiteral("error.outputProtectionFailed"));
}

std::optional<TranscriptionError::Kind> transcriptionErrorKind(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError& transcription) {
        return transcription.kind();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

DictationCapture::DictationCapture(DictationSession& session)
    : DictationStep(session) {}

void DictationCapture::beginRecordingInputResolution(RecordingStart& start) {
    const std::shared_ptr<CommonSettings::UserDefaults> defaults = OrvoKeyboard::AppConfig::sharedDefaults();
    start.selectedDeviceUID = (defaults ? defaults->string(audioInputDeviceKey) : std::nullopt)
                                  .value_or(TessimarCore::AudioInputDevice::systemDefaultUID);
    start.selectedDisplayName = defaults ? defaults->string(audioInputDeviceDisplayNameKey) : std::nullopt;
    start.operationID = QUuid::createUuid();
    // Device resolution talks to the audio server: never on the main thread. Its error comes back as it was
    // thrown (a future would wrap anything but its own exception type).
    start.inputResolution =
        QtConcurrent::run([resolver = m_collaborators.recordingInputResolver, uid = start.selectedDeviceUID,
                           operationID = start.operationID]() -> RecordingStart::InputResolution {
            try {
                return {resolver(uid, operationID), nullptr};
            } catch (...) {
                return {std::nullopt, std::current_exception()};
            }
        });
}

QCoro::Task<bool> DictationCapture::openRecordingAudioOperation(std::shared_ptr<RecordingStart> start) {
    const DictationSession::Pointer self(m_session);
    const auto initializationIsCurrent = [&] {
        return self && m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task) &&
               m_session.starting().recordingInitializationIsCurrent(start->dictation,
                                                                     start->preparationGeneration);
    };

    // The previous operation's output finish ends first; it bounds its own wait for the capture stop.
    if (m_session.recordingAudio().operation()) {
        if (const auto handle = m_session.recordingAudio().finishHandles().constFind(
                m_session.recordingAudio().operation()->id);
            handle != m_session.recordingAudio().finishHandles().cend()) {
            const CommonKit::TaskHandle finish = handle->task;
            co_await finish.finished();
            if (!initializationIsCurrent()) {
                if (self)
                    m_session.starting().logIgnoredRecordingStartCallback(
                        start->attemptID, QStringLiteral("predecessor_output_finish"));
                co_return false;
            }
        }
    }
    if (m_session.recordingAudio().operation())
        throw TranscriptionError::recordingFailed(previousCaptureStillStopping);

    const RecordingStart::InputResolution resolution = co_await start->inputResolution;
    if (resolution.error)
        std::rethrow_exception(resolution.error);
    const std::optional<TessimarCore::PreparedAudioInput>& input = resolution.input;
    if (!initializationIsCurrent())
        co_return false;
    if (!input)
        throw TranscriptionError::noAudioInput();
    if (m_session.recordingAudio().operation())
        throw TranscriptionError::recordingFailed(previousCaptureStillStopping);

    const QUuid operationID = start->operationID;
    const QString& selectedUID = start->selectedDeviceUID;
    RecordingAudio::Operation operation;
    operation.id = operationID;
    operation.attemptID = start->attemptID;
    operation.input = *input;
    operation.selectedDisplayName = start->selectedDisplayName;
    if (input->selectedPreferenceKind == TessimarCore::AudioInputSelectionPreferenceKind::explicitDevice)
        operation.selectedDeviceFingerprint = RecordingContextFingerprint::make(selectedUID);
    operation.protectsOutput = m_collaborators.recordingOutputProtectionEnabled();
    operation.dictation = start->dictation;
    operation.preparationGeneration = start->preparationGeneration;
    start->startedOperationID = operationID;
    m_session.recordingAudio().setOperation(operation);
    m_transcriptionService->setPreparedInput(*input);

    const std::shared_ptr<RecordingOutputMuteWorker> worker =
        m_session.recordingAudio().controller()->worker();
    const RecordingBluetoothOutputContext bluetoothOutput =
        co_await worker->prepare(RecordingOutputProtectionRequest{.operationID = operationID,
                                                                  .enabled = operation.protectsOutput,
                                                                  .inputTransport = input->transportClass});
    if (!initializationIsCurrent() || !m_session.recordingAudio().operation() ||
        m_session.recordingAudio().operation()->id != operationID) {
        // Stale while protecting: release the operation silently, if it is still ours.
        co_await worker->captureDidStop(operationID);
        if (self && m_session.recordingAudio().operation() &&
            m_session.recordingAudio().operation()->id == operationID) {
            m_session.recordingAudio().setOperation(std::nullopt);
            m_transcriptionService->setPreparedInput(std::nullopt);
        }
        co_return false;
    }
    m_session.recordingAudio().updateOperation(
        [&](RecordingAudio::Operation& recorded) { recorded.bluetoothOutput = bluetoothOutput; });
    co_return true;
}

QCoro::Task<bool> DictationCapture::confirmLocalCaptureStarted(std::shared_ptr<RecordingStart> start) {
    if (start->localCaptureConfirmed)
        co_return true;
    const auto preparationIsCurrent = [this, start] {
        return isCurrent(start->dictation) && m_stateMachine->state().isInitializing() &&
               m_stateMachine->activeRecordingPreparationGeneration() ==
                   std::optional{start->preparationGeneration};
    };
    const auto operationMatches = [this, start] {
        return start->startedOperationID && m_session.recordingAudio().operation() &&
               m_session.recordingAudio().operation()->id == *start->startedOperationID;
    };
    // Drops a capture this session still owns: its transcription, and its output when the operation is ours.
    const auto release = [this, start, operationMatches] {
        m_session.recordingAudio().cancelCaptureAndFinishOutput(
            start->attemptID, operationMatches() ? start->startedOperationID : std::nullopt);
    };

    if (!m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task)) {
        m_session.starting().logIgnoredRecordingStartCallback(start->attemptID,
                                                              QStringLiteral("local_capture"));
        co_return false;
    }
    if (!isCurrent(start->dictation)) {
        // The transcription service serves another dictation now: leave it alone.
        CommonKit::logDebug(QStringLiteral("Ignoring local capture start for stale app session"),
                            dictationCaptureLog);
        co_return false;
    }
    if (!preparationIsCurrent()) {
        CommonKit::logDebug(QStringLiteral("Ignoring local capture start for stale preparation generation %1")
                                .arg(start->preparationGeneration),
                            dictationCaptureLog);
        release();
        co_return false;
    }
    if (!m_session.starting().attemptController().acceptLocalCapture(start->attemptID)) {
        release();
        co_return false;
    }
    if (!operationMatches()) {
        CommonKit::logError(
            QStringLiteral("Ignoring local capture start without its prepared audio operation"),
            dictationCaptureLog);
        m_transcriptionService->cancelTranscription(start->attemptID);
        co_return false;
    }

    // Every output finish from here on uses the receipt of the capture as it was before the suspensions,
    // and the accepted input describes the operation as it was then.
    const QUuid operationID = *start->startedOperationID;
    const RecordingAudio::Operation operation = *m_session.recordingAudio().operation();
    const std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
        m_transcriptionService->currentCaptureStopReceipt();
    const std::shared_ptr<RecordingOutputMuteWorker> worker =
        m_session.recordingAudio().controller()->worker();
    const DictationSession::Pointer self(m_session);
    std::exception_ptr barrierFailure;
    try {
        co_await worker->completePostStartBarrier(operationID);
    } catch (...) {
        barrierFailure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (barrierFailure) {
        CommonKit::logError(QStringLiteral("Post-start output protection failed; stopping capture error=") +
                                CommonKit::describeError(barrierFailure),
                            dictationCaptureLog);
        m_transcriptionService->cancelTranscription(start->attemptID);
        m_session.recordingAudio().scheduleFinish(operationID, receipt);
        // Shown as a failed start is: nothing else tells the user why the recording did not begin.
        const QString message = postStartProtectionFailureMessage(barrierFailure);
        const bool shown = preparationIsCurrent();
        if (shown) {
            m_session.setErrorMessage(message);
            m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::dismiss);
            m_overlayPresenter->setContainer(ContainerPhase::hidden);
            m_overlayPresenter->setPopup(PopupContent::error(message));
        }
        m_stateMachine->sendRecordingFailed(
            OverlayPresenter::recordingStartFatalError(barrierFailure, message,
                                                       TessimarCore::classifyError(barrierFailure)),
            start->preparationGeneration);
        if (shown)
            m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(
                OverlayPresenter::errorPopupDismissDelaySeconds);
        co_return false;
    }
    worker->captureDidStart(operationID);

    if (!m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task) ||
        !preparationIsCurrent() || !operationMatches()) {
        if (isCurrent(start->dictation))
            m_transcriptionService->cancelTranscription(start->attemptID);
        m_session.recordingAudio().scheduleFinish(operationID, receipt);
        co_return false;
    }
    if (!m_stateMachine->sendRecordingStarted(start->preparationGeneration)) {
        m_transcriptionService->cancelTranscription(start->attemptID);
        m_session.recordingAudio().scheduleFinish(operationID, receipt);
        co_return false;
    }
    start->localCaptureConfirmed = true;
    if (const std::optional<RecordingContextFingerprint> effective =
            RecordingContextFingerprint::make(operation.input.deviceUID)) {
        m_overlayPresenter->recordingContextNotices().publishAcceptedRecordingInput(AcceptedRecordingInput{
            .operationID = operationID,
            .preparationGeneration = start->preparationGeneration,
            .displayName = RecordingContextNoticeSanitizer::deviceName(operation.input.deviceName),
            .selectedDisplayName = RecordingContextNoticeSanitizer::deviceName(operation.selectedDisplayName),
            .kind = recordingContextNoticeDeviceKind(operation.input.transportClass),
            .selection = operation.input.selectedPreferenceKind,
            .reason = operation.input.resolutionReason,
            .selectedDeviceFingerprint = operation.selectedDeviceFingerprint,
            .effectiveDeviceFingerprint = *effective,
            .bluetoothOutput = operation.bluetoothOutput,
            .unpausedOutput = operation.unpausedOutput,
            .unwritableDisk = operation.unwritableDisk});
    }
    m_overlayPresenter->startAudioLevelMonitoring();
    m_overlayPresenter->startElapsedTimeMonitoring();
    // Capture runs and the recording shows; the context the target has not given yet may still come
    // before the speech service's session opens, within the start's bound.
    if (start->pendingContext) {
        co_await m_session.contexts().settleStartContext(start);
        if (!self)
            co_return false;
        if (!m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task) ||
            !isCurrent(start->dictation))
            co_return false;
    }
    const std::optional<OrvoKeyboard::DictationContext>& startContext = currentDictation().start.context;
    m_session.contexts().scheduleDeferredContextEnrichmentIfNeeded(
        start->dictation, startContext ? std::optional{startContext->bundleId} : std::nullopt,
        start->configuredContextLevel, start->initialContextLevel);
    co_return true;
}

QCoro::Task<> DictationCapture::failRecordingStart(std::shared_ptr<RecordingStart> start,
                                                   std::exception_ptr error) {
    const DictationSession::Pointer self(m_session);
    const std::optional<TranscriptionError::Kind> kind = transcriptionErrorKind(error);
    const QString stage = kind ? QStringLiteral("transcription_error") : QStringLiteral("start_error");

    if (isCurrent(start->dictation)) {
        m_session.recordingAudio().cancelCaptureAndFinishOutput(start->attemptID, start->startedOperationID);
    } else if (start->startedOperationID && m_session.recordingAudio().operation() &&
               m_session.recordingAudio().operation()->id == *start->startedOperationID) {
        // A newer session owns the service: release this operation directly.
        const QUuid operationID = *start->startedOperationID;
        co_await m_session.recordingAudio().controller()->worker()->captureDidStop(operationID);
        if (!self)
            co_return;
        m_session.recordingAudio().setOperation(std::nullopt);
        m_transcriptionService->setPreparedInput(std::nullopt);
    }
    if (!m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task) ||
        !m_session.starting().recordingStartTaskMayPublish(start->dictation, start->preparationGeneration)) {
        m_session.starting().logIgnoredRecordingStartCallback(start->attemptID, stage);
        co_return;
    }

    m_transcriptionService->cancelPreconnect(start->attemptID);
    const QString message = OverlayPresenter::userFacingErrorMessage(error);
    const TessimarCore::ErrorClassification classification = TessimarCore::classifyError(error);
    m_session.setErrorMessage(message);
    // A failed start never offers a retry.
    m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    m_overlayPresenter->setPopup(PopupContent::error(message));
    const AppFatalError fatal = OverlayPresenter::recordingStartFatalError(error, message, classification);
    if (m_stateMachine->state().isInitializing())
        m_stateMachine->sendRecordingFailed(fatal, start->preparationGeneration);
    else
        m_stateMachine->send(TessimarCore::AppEvent::RecordingFailed{fatal});
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
    if (m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task)) {
        m_overlayPresenter->stopAudioLevelMonitoring();
        m_overlayPresenter->stopElapsedTimeMonitoring();
    }
}

QCoro::Task<> DictationCapture::runRecordingTranscription(std::shared_ptr<RecordingStart> start) {
    const DictationSession::Pointer self(m_session);
    std::exception_ptr failure;
    try {
        if (!co_await openRecordingAudioOperation(start))
            co_return;
        co_await m_transcriptionService->startTranscription(
            start->attemptID, [self, start]() -> QCoro::Task<bool> {
                if (!self)
                    co_return false;
                co_return co_await self->capture().confirmLocalCaptureStarted(start);
            });
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        co_await failRecordingStart(start, failure);
        co_return;
    }

    if (!m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task)) {
        m_session.starting().logIgnoredRecordingStartCallback(start->attemptID,
                                                              QStringLiteral("transcription_start"));
        co_return;
    }
    if (!start->localCaptureConfirmed) {
        co_await confirmLocalCaptureStarted(start);
        if (!self)
            co_return;
    }
    if (!start->localCaptureConfirmed) {
        // Capture never became the recording: give it up and hand its output back.
        if (isCurrent(start->dictation))
            m_session.recordingAudio().cancelCaptureAndFinishOutput(start->attemptID,
                                                                    start->startedOperationID);
        else if (start->startedOperationID)
            m_session.recordingAudio().scheduleFinish(*start->startedOperationID,
                                                      m_transcriptionService->currentCaptureStopReceipt());
        co_return;
    }

    const TessimarCore::AppState& state = m_stateMachine->state();
    if (!m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task) ||
        !isCurrent(start->dictation) || !state.isRecording()) {
        CommonKit::logDebug(
            QStringLiteral("Not subscribing to transcription events after stale recording "
                           "start (current=%1, state=%2)")
                .arg(isCurrent(start->dictation) ? QStringLiteral("true") : QStringLiteral("false"),
                     state.privacySafeLogDescription()),
            dictationCaptureLog);

        co_return;
    }
    const TessimarCore::LLMTranscriptionService::EventStream events = m_transcriptionService->events();
    while (true) {
        const std::optional<TranscriptionEvent> event = co_await events->next();
        if (!self)
            co_return;
        if (!event)
            break;
        if (!m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task)) {
            m_session.starting().logIgnoredRecordingStartCallback(start->attemptID,
                                                                  QStringLiteral("event_stream"));
            co_return;
        }
        switch (event->kind()) {
        case TranscriptionEvent::Kind::partial:
        case TranscriptionEvent::Kind::final:
            m_session.setTranscribedText(event->text());
            break;
        case TranscriptionEvent::Kind::error:
            m_session.setErrorMessage(event->text());
            break;
        case TranscriptionEvent::Kind::silence:
            break;
        case TranscriptionEvent::Kind::vadFailed:
            m_stateMachine->send(TessimarCore::AppEvent::SilenceDetected{});
            break;
        }
    }
    if (m_session.starting().isCurrentRecordingStartAttempt(start->attemptID, start->task)) {
        m_overlayPresenter->stopAudioLevelMonitoring();
        m_overlayPresenter->stopElapsedTimeMonitoring();
    }
}

} // namespace OrvoKeyboardHelper
