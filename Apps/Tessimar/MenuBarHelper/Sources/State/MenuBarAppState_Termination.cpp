#include "MenuBarAppState.h"

#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <Models/RecordingOutputRecoveryAttemptResult.h>
#include <Services/RecordingOutputMuteController.h>

namespace OrvoKeyboardHelper {

QCoro::Task<> MenuBarAppState::prepareRecordingAudioRecovery() {
    const QPointer<MenuBarAppState> session(this);
    const std::shared_ptr<RecordingOutputMuteWorker> worker = recordingOutput()->worker();
    const RecordingOutputRecoveryAttemptResult result =
        co_await worker->recoverJournalEntries(std::nullopt, false);
    co_await worker->applyRecoveryAttemptResult(result);
    const RecordingOutputRecoveryStatus status = co_await worker->recoveryStatus();
    if (session)
        session->applyRecordingAudioRecoveryStatus(status);
}

QCoro::Task<> MenuBarAppState::prepareRecordingAudioForTermination() {
    const QPointer<MenuBarAppState> session(this);
    const std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
        m_transcriptionService->currentCaptureStopReceipt();
    const std::optional<QUuid> operationID = recordingAudioOperationID();
    m_transcriptionService->cancelTranscription();
    const std::shared_ptr<RecordingOutputMuteWorker> worker = recordingOutput()->worker();
    if (!operationID) {
        co_await worker->restoreConfirmedCaptureImmediately();
        co_return;
    }
    // Restoring before the capture is known to have stopped could let other audio into it; the recovery
    // journal has the next start-up restore the output instead.
    if (receipt) {
        if (!co_await waitForCaptureStop(receipt, captureStopGrace, m_captureStopClock))
            co_return;
    } else if (worker->captureStopIsUnknown(*operationID)) {
        co_return;
    }
    co_await worker->finishForTermination(*operationID);
    // Other work ran during the waits: only this operation is given up.
    if (session && session->m_recordingAudioOperation &&
        session->m_recordingAudioOperation->id == *operationID) {
        session->setRecordingAudioOperation(std::nullopt);
        session->m_transcriptionService->setPreparedInput(std::nullopt);
    }
}

} // namespace OrvoKeyboardHelper
