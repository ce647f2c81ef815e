#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QCoreApplication>

#include <MainProgramLink/MainAppLink.h>
#include <Services/RecordingAudioHelperRestartRequester.h>
#include <Services/RecordingOutputMuteController.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::RecordingAttemptID;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

std::shared_ptr<RecordingOutputMuteController> MenuBarAppState::recordingOutput() {
    if (m_recordingOutput)
        return m_recordingOutput;
    m_recordingOutput = m_collaborators.recordingOutputController
                            ? m_collaborators.recordingOutputController
                            : RecordingOutputMuteController::makeDefault();
    // Queued, with the session as receiver: each report is handled on a later turn of the main loop, and
    // not at all once the session is gone.
    RecordingOutputMuteWorker* worker = m_recordingOutput->worker().get();
    connect(worker, &RecordingOutputMuteWorker::protectionLost, this,
            &MenuBarAppState::handleRecordingOutputProtectionLost, Qt::QueuedConnection);
    connect(worker, &RecordingOutputMuteWorker::recoveryStatusChanged, this,
            &MenuBarAppState::applyRecordingAudioRecoveryStatus, Qt::QueuedConnection);
    return m_recordingOutput;
}

void MenuBarAppState::setCaptureStopClock(std::shared_ptr<CaptureStopClock> clock) {
    m_captureStopClock = std::move(clock);
}

void MenuBarAppState::applyRecordingAudioRecoveryStatus(RecordingOutputRecoveryStatus status) {
    std::optional<RecordingAudioRecoveryAction> action;
    switch (status) {
    case RecordingOutputRecoveryStatus::none:
        break;
    case RecordingOutputRecoveryStatus::recoverable:
        action = RecordingAudioRecoveryAction::restoreSystemAudio;
        break;
    case RecordingOutputRecoveryStatus::blockedEvidence:
        action = RecordingAudioRecoveryAction::reviewRecoveryEvidence;
        break;
    case RecordingOutputRecoveryStatus::capacityBlocked:
        action = RecordingAudioRecoveryAction::reviewRecoveryCapacity;
        break;
    }
    setRecordingAudioRecoveryAction(action);
}

void MenuBarAppState::handleRecordingOutputProtectionLost(const QUuid& operationID) {
    if (!m_recordingAudioOperation || m_recordingAudioOperation->id != operationID)
        return;
    const RecordingAudioOperation operation = *m_recordingAudioOperation;
    cancelCaptureAndFinishOutput(std::nullopt, operationID);
    if (!isCurrent(operation.dictation))
        return;

    const TessimarCore::AppState& state = m_stateMachine->state();
    const TessimarCore::AppFatalError noAudioInput = TessimarCore::AppFatalError::NoAudioInput{};
    if (state.isInitializing()) {
        // Only the preparation the operation belongs to fails; a newer one carries on.
        const std::optional<quint64> active = m_stateMachine->activeRecordingPreparationGeneration();
        if (active && *active == operation.preparationGeneration)
            m_stateMachine->sendRecordingFailed(noAudioInput, operation.preparationGeneration);
    } else if (state.isRecording() || state.isStopping()) {
        m_stateMachine->send(TessimarCore::AppEvent::RecordingFailed{noAudioInput});
    }
}

void MenuBarAppState::cancelCaptureAndFinishOutput(const std::optional<RecordingAttemptID>& attemptID,
                                                   const std::optional<QUuid>& operationID) {
    // Taken before anything stops, so the output finish waits for this capture's own stop.
    std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt =
        m_transcriptionService->currentCaptureStopReceipt();
    if (attemptID)
        m_transcriptionService->cancelTranscription(*attemptID);
    else
        m_transcriptionService->cancelTranscription();
    if (operationID)
        scheduleRecordingOutputFinish(*operationID, std::move(receipt));
}

std::optional<QUuid> MenuBarAppState::recordingAudioOperationID() const {
    return m_recordingAudioOperation ? std::optional(m_recordingAudioOperation->id) : std::nullopt;
}

void MenuBarAppState::scheduleRecordingOutputFinish(
    const QUuid& operationID, std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt) {
    if (m_recordingOutputFinishHandles.contains(operationID))
        return; // under way already; this receipt is not needed
    const QUuid token = QUuid::createUuid();
    std::shared_ptr<RecordingOutputMuteWorker> worker = recordingOutput()->worker();
    // Started by the application, not the session, so the worker still hears of the stop when the
    // session goes away meanwhile.
    const CommonKit::TaskHandle task = CommonKit::launch(
        QCoreApplication::instance(),
        [session = QPointer<MenuBarAppState>(this), operationID, token, receipt = std::move(receipt),
         worker = std::move(worker), clock = m_captureStopClock](CommonKit::CancellationToken) {
            return finishRecordingOutput(session, operationID, token, receipt, worker, clock);
        });
    updateRecordingOutputFinishHandles([&](QHash<QUuid, RecordingOutputFinishHandle>& handles) {
        handles.insert(operationID, RecordingOutputFinishHandle{token, task});
    });
}

QCoro::Task<>
MenuBarAppState::finishRecordingOutput(QPointer<MenuBarAppState> session, QUuid operationID, QUuid token,
                                       std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
                                       std::shared_ptr<RecordingOutputMuteWorker> worker,
                                       std::shared_ptr<CaptureStopClock> clock) {
    const bool finished = co_await finishRecordingOutputAfterCaptureStop(
        receipt,
        [clock](std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> waited) {
            return waitForCaptureStop(std::move(waited), captureStopGrace, clock);
        },
        [worker, operationID] { return worker->captureStopIsUnknown(operationID); },
        [worker, operationID] { return worker->captureDidStop(operationID); },
        [session] {
            if (session)
                session->requestRecordingAudioHelperRestart();
        });
    if (finished && session) {
        // A newer operation keeps its input: only this one's is given up.
        if (session->m_recordingAudioOperation && session->m_recordingAudioOperation->id == operationID) {
            session->setRecordingAudioOperation(std::nullopt);
            session->m_transcriptionService->setPreparedInput(std::nullopt);
        }
        const RecordingOutputRecoveryStatus status = co_await worker->recoveryStatus();
        if (session)
            session->applyRecordingAudioRecoveryStatus(status);
    }
    // A later finish of the same operation stored its own token; that handle stays.
    if (session && session->m_recordingOutputFinishHandles.value(operationID).token == token) {
        session->updateRecordingOutputFinishHandles(
            [&](QHash<QUuid, RecordingOutputFinishHandle>& handles) { handles.remove(operationID); });
    }
}

QCoro::Task<bool> MenuBarAppState::finishRecordingOutputAfterCaptureStop(
    std::shared_ptr<TessimarCore::AudioCaptureStopReceipt> receipt,
    std::function<QCoro::Task<bool>(std::shared_ptr<TessimarCore::AudioCaptureStopReceipt>)>
        waitForCaptureStop,
    std::function<bool()> captureStopIsUnknown, std::function<QCoro::Task<>()> finishOutput,
    std::function<void()> requestHelperRestart) {
    if (receipt) {
        // Until the receipt confirms the device was released, restoring the output could let other audio
        // play into a capture that still runs; a new process is the only safe way out.
        if (!co_await waitForCaptureStop(receipt)) {
            CommonKit::logError(
                QStringLiteral(
                    "AUHAL cleanup did not confirm within the restart grace; requesting Helper restart"),
                category);
            requestHelperRestart();
            co_return false;
        }
        co_await finishOutput();
        if (receipt->requiresProcessReplacement()) {
            CommonKit::logError(
                QStringLiteral("AUHAL start was abandoned; replacing Helper after confirmed cleanup"),
                category);
            requestHelperRestart();
        }
        co_return true;
    }
    if (captureStopIsUnknown()) {
        CommonKit::logError(QStringLiteral("Capture stop receipt is unavailable; requesting Helper restart"),
                            category);
        requestHelperRestart();
        co_return false;
    }
    co_await finishOutput();
    co_return true;
}

void MenuBarAppState::performRecordingAudioRecoveryAction() {
    if (!m_recordingAudioRecoveryAction)
        return;
    switch (*m_recordingAudioRecoveryAction) {
    case RecordingAudioRecoveryAction::restoreSystemAudio: {
        // No longer offered from now on; the refreshed status offers it again when outputs remain.
        setRecordingAudioRecoveryAction(std::nullopt);
        std::shared_ptr<RecordingOutputMuteWorker> worker = recordingOutput()->worker();
        CommonKit::launch(this, [session = QPointer<MenuBarAppState>(this),
                                 worker = std::move(worker)](CommonKit::CancellationToken) {
            return refreshRecordingAudioRecoveryAfter(
                session, worker, [worker] { return worker->restoreConfirmedCaptureImmediately(); });
        });
        break;
    }
    case RecordingAudioRecoveryAction::restartOrvoAudio:
        requestRecordingAudioHelperRestart();
        break;
    case RecordingAudioRecoveryAction::reviewRecoveryEvidence:
    case RecordingAudioRecoveryAction::reviewRecoveryCapacity:
        break;
    }
}

void MenuBarAppState::discardBlockedRecordingAudioRecoveryEvidence() {
    std::shared_ptr<RecordingOutputMuteWorker> worker = recordingOutput()->worker();
    CommonKit::launch(this, [session = QPointer<MenuBarAppState>(this),
                             worker = std::move(worker)](CommonKit::CancellationToken) {
        return refreshRecordingAudioRecoveryAfter(
            session, worker, [worker] { return worker->discardBlockedRecoveryEvidence(); });
    });
}

QCoro::Task<>
MenuBarAppState::refreshRecordingAudioRecoveryAfter(QPointer<MenuBarAppState> session,
                                                    std::shared_ptr<RecordingOutputMuteWorker> worker,
                                                    std::function<QCoro::Task<>()> step) {
    co_await step();
    const RecordingOutputRecoveryStatus status = co_await worker->recoveryStatus();
    if (session)
        session->applyRecordingAudioRecoveryStatus(status);
}

void MenuBarAppState::requestRecordingAudioHelperRestart() {
    if (m_recordingAudioHelperRestartRequested)
        return;
    setRecordingAudioHelperRestartRequested(true);
    setRecordingAudioRecoveryAction(RecordingAudioRecoveryAction::restartOrvoAudio);
    RecordingAudioHelperRestartRequester(
        {
            CommonSettings::UserDefaults::suite(AppConfig::appGroupId()),
            [channel = m_collaborators.channel](const QString& name) { channel->post(name); },
            &RecordingAudioHelperRestartRequester::mainAppOwnsItsBusName,
            &MainAppLink::findMainAppURL,
            m_collaborators.quitHelper,
        })
        .request();
}

} // namespace OrvoKeyboardHelper
