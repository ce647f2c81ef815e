#include "RecordingAudio.h"

#include <CommonKit/AssignOnChange.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/Services/Audio/AudioCaptureStopReceipt.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>

#include <MainProgramLink/MainAppLink.h>
#include <Services/RecordingAudioHelperRestartRequester.h>
#include <Services/RecordingOutputMuteController.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::AudioCaptureStopReceipt;
using TessimarCore::RecordingAttemptID;

namespace {

const CommonKit::LogCategory recordingAudioLog{QStringLiteral("MenuBarState")};

} // namespace

RecordingAudio::RecordingAudio(std::shared_ptr<TessimarCore::LLMTranscriptionService> transcriptionService,
                               std::shared_ptr<RecordingOutputMuteController> controller, Restart restart,
                               QObject* parent)
    : QObject(parent)
    , m_transcriptionService(std::move(transcriptionService))
    , m_injectedController(std::move(controller))
    , m_restart(std::move(restart)) {}

RecordingAudio::~RecordingAudio() = default;

QCoro::Task<bool> RecordingAudio::waitForCaptureStop(std::shared_ptr<AudioCaptureStopReceipt> receipt,
                                                     std::chrono::milliseconds timeout,
                                                     std::shared_ptr<CaptureStopClock> clock) {
    constexpr std::chrono::milliseconds poll{25};
    const std::chrono::nanoseconds deadline = clock->now() + timeout;
    while (clock->now() < deadline) {
        if (receipt->isComplete())
            co_return true;
        co_await clock->sleep(poll);
    }
    co_return receipt->isComplete();
}

std::shared_ptr<RecordingOutputMuteController> RecordingAudio::controller() {
    if (!m_controller) {
        m_controller =
            m_injectedController ? m_injectedController : RecordingOutputMuteController::makeDefault();
        connectWorker();
    }
    return m_controller;
}

void RecordingAudio::connectWorker() {
    // Queued: each report is handled on a later turn of the main loop, and not at all once this part is
    // gone.
    RecordingOutputMuteWorker* worker = m_controller->worker().get();
    connect(worker, &RecordingOutputMuteWorker::protectionLost, this, &RecordingAudio::protectionLost,
            Qt::QueuedConnection);
    connect(worker, &RecordingOutputMuteWorker::recoveryStatusChanged, this,
            &RecordingAudio::applyRecoveryStatus, Qt::QueuedConnection);
    // Sent before the worker's prepare() returns, so it is heard before the start goes on.
    connect(
        worker, &RecordingOutputMuteWorker::protectionSkipped, this,
        [this](const QUuid& operationID, const QString& outputUID) {
            updateOperation([&](Operation& operation) {
                if (operation.id == operationID)
                    operation.unpausedOutput = RecordingContextFingerprint::make(outputUID);
            });
        },
        Qt::QueuedConnection);
    connect(
        worker, &RecordingOutputMuteWorker::protectionUnrecordable, this,
        [this](const QUuid& operationID, CommonKit::StorageFault fault) {
            updateOperation([&](Operation& operation) {
                if (operation.id == operationID)
                    operation.unwritableDisk = fault;
            });
        },
        Qt::QueuedConnection);
}

void RecordingAudio::setCaptureStopClock(std::shared_ptr<CaptureStopClock> clock) {
    m_captureStopClock = std::move(clock);
}

void RecordingAudio::updateOperation(const std::function<void(Operation&)>& update) {
    if (m_operation)
        update(*m_operation);
}

std::optional<QUuid> RecordingAudio::operationID() const {
    return m_operation ? std::optional(m_operation->id) : std::nullopt;
}

void RecordingAudio::releaseOperation(const QUuid& operationID) {
    if (m_operation && m_operation->id == operationID) {
        m_operation.reset();
        m_transcriptionService->setPreparedInput(std::nullopt);
    }
}

void RecordingAudio::updateFinishHandles(
    const std::function<void(QHash<QUuid, RecordingOutputFinishHandle>&)>& update) {
    update(m_finishHandles);
}

void RecordingAudio::cancelCaptureAndFinishOutput(const std::optional<RecordingAttemptID>& attemptID,
                                                  const std::optional<QUuid>& operationID) {
    // Taken before anything stops, so the output finish waits for this capture's own stop.
    std::shared_ptr<AudioCaptureStopReceipt> receipt = m_transcriptionService->currentCaptureStopReceipt();
    if (attemptID)
        m_transcriptionService->cancelTranscription(*attemptID);
    else
        m_transcriptionService->cancelTranscription();
    if (operationID)
        scheduleFinish(*operationID, std::move(receipt));
}

void RecordingAudio::scheduleFinish(const QUuid& operationID,
                                    std::shared_ptr<AudioCaptureStopReceipt> receipt) {
    if (m_finishHandles.contains(operationID))
        return; // under way already; this receipt is not needed
    const QUuid token = QUuid::createUuid();
    std::shared_ptr<RecordingOutputMuteWorker> worker = controller()->worker();
    // Started by the application, not by this part, so the worker still hears of the stop when the
    // session goes away meanwhile.
    const CommonKit::TaskHandle task = CommonKit::launch(
        QCoreApplication::instance(),
        [self = QPointer<RecordingAudio>(this), operationID, token, receipt = std::move(receipt),
         worker = std::move(worker), clock = m_captureStopClock](CommonKit::CancellationToken) {
            return finishOutput(self, operationID, token, receipt, worker, clock);
        });
    m_finishHandles.insert(operationID, RecordingOutputFinishHandle{token, task});
}

QCoro::Task<> RecordingAudio::finishOutput(QPointer<RecordingAudio> self, QUuid operationID, QUuid token,
                                           std::shared_ptr<AudioCaptureStopReceipt> receipt,
                                           std::shared_ptr<RecordingOutputMuteWorker> worker,
                                           std::shared_ptr<CaptureStopClock> clock) {
    const bool finished = co_await finishOutputAfterCaptureStop(
        receipt,
        [clock](std::shared_ptr<AudioCaptureStopReceipt> waited) {
            return waitForCaptureStop(std::move(waited), captureStopGrace, clock);
        },
        [worker, operationID] { return worker->captureStopIsUnknown(operationID); },
        [worker, operationID] { return worker->captureDidStop(operationID); },
        [self] {
            if (self)
                self->requestHelperRestart();
        });
    if (finished && self) {
        // A newer operation keeps its input: only this one's is given up.
        self->releaseOperation(operationID);
        const RecordingOutputRecoveryStatus status = co_await worker->recoveryStatus();
        if (self)
            self->applyRecoveryStatus(status);
    }
    // A later finish of the same operation stored its own token; that handle stays.
    if (self && self->m_finishHandles.value(operationID).token == token)
        self->m_finishHandles.remove(operationID);
}

QCoro::Task<bool> RecordingAudio::finishOutputAfterCaptureStop(
    std::shared_ptr<AudioCaptureStopReceipt> receipt,
    std::function<QCoro::Task<bool>(std::shared_ptr<AudioCaptureStopReceipt>)> waitForCaptureStop,
    std::function<bool()> captureStopIsUnknown, std::function<QCoro::Task<>()> finishOutput,
    std::function<void()> requestHelperRestart) {
    if (receipt) {
        // Until the receipt confirms the device was released, restoring the output could let other audio
        // play into a capture that still runs; a new process is the only safe way out.
        if (!co_await waitForCaptureStop(receipt)) {
            CommonKit::logError(
                QStringLiteral(
                    "AUHAL cleanup did not confirm within the restart grace; requesting Helper restart"),
                recordingAudioLog);
            requestHelperRestart();
            co_return false;
        }
        co_await finishOutput();
        if (receipt->requiresProcessReplacement()) {
            CommonKit::logError(
                QStringLiteral("AUHAL start was abandoned; replacing Helper after confirmed cleanup"),
                recordingAudioLog);
            requestHelperRestart();
        }
        co_return true;
    }
    if (captureStopIsUnknown()) {
        CommonKit::logError(QStringLiteral("Capture stop receipt is unavailable; requesting Helper restart"),
                            recordingAudioLog);
        requestHelperRestart();
        co_return false;
    }
    co_await finishOutput();
    co_return true;
}

void RecordingAudio::setRecoveryAction(std::optional<RecordingAudioRecoveryAction> value) {
    CommonKit::assignOnChange(this, m_recoveryAction, std::move(value),
                              &RecordingAudio::recoveryActionChanged);
}

void RecordingAudio::applyRecoveryStatus(RecordingOutputRecoveryStatus status) {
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
    setRecoveryAction(action);
}

void RecordingAudio::performRecoveryAction() {
    if (!m_recoveryAction)
        return;
    switch (*m_recoveryAction) {
    case RecordingAudioRecoveryAction::restoreSystemAudio: {
        // No longer offered from now on; the refreshed status offers it again when outputs remain.
        setRecoveryAction(std::nullopt);
        std::shared_ptr<RecordingOutputMuteWorker> worker = controller()->worker();
        CommonKit::launch(this, [self = QPointer<RecordingAudio>(this),
                                 worker = std::move(worker)](CommonKit::CancellationToken) {
            return refreshRecoveryAfter(self, worker,
                                        [worker] { return worker->restoreConfirmedCaptureImmediately(); });
        });
        break;
    }
    case RecordingAudioRecoveryAction::restartOrvoAudio:
        requestHelperRestart();
        break;
    case RecordingAudioRecoveryAction::reviewRecoveryEvidence:
    case RecordingAudioRecoveryAction::reviewRecoveryCapacity:
        break;
    }
}

void RecordingAudio::discardBlockedRecoveryEvidence() {
    std::shared_ptr<RecordingOutputMuteWorker> worker = controller()->worker();
    CommonKit::launch(this, [self = QPointer<RecordingAudio>(this),
                             worker = std::move(worker)](CommonKit::CancellationToken) {
        return refreshRecoveryAfter(self, worker,
                                    [worker] { return worker->discardBlockedRecoveryEvidence(); });
    });
}

QCoro::Task<> RecordingAudio::refreshRecoveryAfter(QPointer<RecordingAudio> self,
                                                   std::shared_ptr<RecordingOutputMuteWorker> worker,
                                                   std::function<QCoro::Task<>()> step) {
    co_await step();
    const RecordingOutputRecoveryStatus status = co_await worker->recoveryStatus();
    if (self)
        self->applyRecoveryStatus(status);
}

QCoro::Task<> RecordingAudio::prepareRecovery() {
    const QPointer<RecordingAudio> self(this);
    const std::shared_ptr<RecordingOutputMuteWorker> worker = controller()->worker();
    const RecordingOutputRecoveryStatus status = co_await worker->recoverForStartUp();
    if (self)
        self->applyRecoveryStatus(status);
}

QCoro::Task<> RecordingAudio::prepareForTermination() {
    const QPointer<RecordingAudio> self(this);
    const std::shared_ptr<AudioCaptureStopReceipt> receipt =
        m_transcriptionService->currentCaptureStopReceipt();
    const std::optional<QUuid> id = operationID();
    m_transcriptionService->cancelTranscription();
    const std::shared_ptr<RecordingOutputMuteWorker> worker = controller()->worker();
    if (!id) {
        co_await worker->restoreConfirmedCaptureImmediately();
        co_return;
    }
    // Restoring before the capture is known to have stopped could let other audio into it; the recovery
    // journal has the next start-up restore the output instead.
    if (receipt) {
        if (!co_await waitForCaptureStop(receipt, captureStopGrace, m_captureStopClock))
            co_return;
    } else if (worker->captureStopIsUnknown(*id)) {
        co_return;
    }
    co_await worker->finishForTermination(*id);
    // Other work ran during the waits: only this operation is given up.
    if (self)
        self->releaseOperation(*id);
}

void RecordingAudio::requestHelperRestart() {
    if (m_helperRestartRequested)
        return;
    m_helperRestartRequested = true;
    setRecoveryAction(RecordingAudioRecoveryAction::restartOrvoAudio);
    RecordingAudioHelperRestartRequester(
        {
            CommonSettings::UserDefaults::suite(AppConfig::appGroupId()),
            [channel = m_restart.channel](const QString& name) { channel->post(name); },
            &RecordingAudioHelperRestartRequester::mainAppOwnsItsBusName,
            &MainAppLink::findMainAppURL,
            m_restart.quitHelper,
        })
        .request();
}

} // namespace OrvoKeyboardHelper
