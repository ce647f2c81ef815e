#include "MenuBarAppState.h"

#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <Services/RecordingOutputMuteController.h>
#include <Services/RecordingOutputMuteWorker.h>
#include <exception>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::Error& described) {
        return described.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromLocal8Bit(other.what());
    }
}

} // namespace

QCoro::Task<bool> MenuBarAppState::confirmLocalCaptureStarted(std::shared_ptr<RecordingStart> start) {
    if (start->localCaptureConfirmed)
        co_return true;
    const auto preparationIsCurrent = [this, start] {
        return start->sessionToken == m_sessionToken && m_stateMachine->state().isInitializing() &&
               m_stateMachine->activeRecordingPreparationGeneration() ==
                   std::optional{start->preparationGeneration};
    };
    const auto operationMatches = [this, start] {
        return start->startedOperationID && m_recordingAudioOperation &&
               m_recordingAudioOperation->id == *start->startedOperationID;
    };
    // Drops a capture this session still owns: its transcription, and its output when the operation is ours.
    const auto release = [this, start, operationMatches] {
        const std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
            m_transcriptionService->currentCaptureStopReceipt();
        m_transcriptionService->cancelTranscription(start->attemptID);
        if (operationMatches())
            scheduleRecordingOutputFinish(*start->startedOperationID, receipt);
    };

    if (!isCurrentRecordingStartAttempt(start->attemptID, start->task)) {
        logIgnoredRecordingStartCallback(start->attemptID, QStringLiteral("local_capture"));
        co_return false;
    }
    if (start->sessionToken != m_sessionToken) {
        // The transcription service serves another session now: leave it alone.
        CommonKit::logDebug(
            QStringLiteral("Ignoring local capture start for stale app session (capturedToken=%1, "
                           "currentToken=%2)")
                .arg(start->sessionToken)
                .arg(m_sessionToken),
            category);
        co_return false;
    }
    if (!preparationIsCurrent()) {
        CommonKit::logDebug(QStringLiteral("Ignoring local capture start for stale preparation generation %1")
                                .arg(start->preparationGeneration),
                            category);
        release();
        co_return false;
    }
    if (!m_recordingStartAttemptController->acceptLocalCapture(start->attemptID)) {
        release();
        co_return false;
    }
    if (!operationMatches()) {
        CommonKit::logError(
            QStringLiteral("Ignoring local capture start without its prepared audio operation"), category);
        m_transcriptionService->cancelTranscription(start->attemptID);
        co_return false;
    }

    // Every output finish from here on uses the receipt of the capture as it was before the suspensions.
    const QUuid operationID = *start->startedOperationID;
    const std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
        m_transcriptionService->currentCaptureStopReceipt();
    const std::shared_ptr<RecordingOutputMuteWorker> worker = recordingOutput()->worker();
    const QPointer<MenuBarAppState> self(this);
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
                                describe(barrierFailure),
                            category);
        m_transcriptionService->cancelTranscription(start->attemptID);
        scheduleRecordingOutputFinish(operationID, receipt);
        m_stateMachine->sendRecordingFailed(TessimarCore::AppFatalError::NoAudioInput{},
                                            start->preparationGeneration);
        co_return false;
    }
    worker->captureDidStart(operationID);

    if (!isCurrentRecordingStartAttempt(start->attemptID, start->task) || !preparationIsCurrent() ||
        !operationMatches()) {
        if (start->sessionToken == m_sessionToken)
            m_transcriptionService->cancelTranscription(start->attemptID);
        scheduleRecordingOutputFinish(operationID, receipt);
        co_return false;
    }
    if (!m_stateMachine->sendRecordingStarted(start->preparationGeneration)) {
        m_transcriptionService->cancelTranscription(start->attemptID);
        scheduleRecordingOutputFinish(operationID, receipt);
        co_return false;
    }
    start->localCaptureConfirmed = true;
    co_return true;
}

} // namespace OrvoKeyboardHelper
