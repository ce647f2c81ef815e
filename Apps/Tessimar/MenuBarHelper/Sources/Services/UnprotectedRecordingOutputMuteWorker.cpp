#include "UnprotectedRecordingOutputMuteWorker.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <Models/RecordingOutputProtectionError.h>
#include <chrono>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("RecordingOutput")};
// The sink is read off the main thread; a server that does not answer in this time leaves it unknown.
constexpr std::chrono::milliseconds sinkReadTimeout{1000};

} // namespace

UnprotectedRecordingOutputMuteWorker::UnprotectedRecordingOutputMuteWorker(
    std::shared_ptr<TessimarCore::PulseAudioConnection> connection)
    : m_connection(std::move(connection)) {}

QCoro::Task<RecordingBluetoothOutputContext>
UnprotectedRecordingOutputMuteWorker::prepare(RecordingOutputProtectionRequest request) {
    m_operation = Operation{request.operationID, request.enabled, Phase::prepared};
    if (request.enabled && !m_warnedMutingUnavailable) {
        m_warnedMutingUnavailable = true;
        CommonKit::logWarning(QStringLiteral("Pausing other audio while recording is not available yet; "
                                             "other output keeps playing"),
                              category);
    }
    co_return co_await currentBluetoothOutputContext();
}

QCoro::Task<> UnprotectedRecordingOutputMuteWorker::completePostStartBarrier(QUuid operationID) {
    if (!m_operation || m_operation->id != operationID || m_operation->phase != Phase::prepared)
        throw RecordingOutputProtectionError(RecordingOutputProtectionError::Code::muteBarrierFailed);
    co_return;
}

void UnprotectedRecordingOutputMuteWorker::captureDidStart(const QUuid& operationID) {
    if (m_operation && m_operation->id == operationID)
        m_operation->phase = Phase::capturing;
}

QCoro::Task<> UnprotectedRecordingOutputMuteWorker::captureDidStop(QUuid operationID) {
    // Nothing was muted, so nothing settles: the operation ends with its capture.
    if (m_operation && m_operation->id == operationID)
        m_operation.reset();
    co_return;
}

bool UnprotectedRecordingOutputMuteWorker::captureStopIsUnknown(const QUuid& operationID) const {
    return m_operation && m_operation->id == operationID &&
           (m_operation->phase == Phase::prepared || m_operation->phase == Phase::capturing);
}

QCoro::Task<> UnprotectedRecordingOutputMuteWorker::finishForTermination(QUuid operationID) {
    if (m_operation && m_operation->id == operationID)
        m_operation.reset();
    co_return;
}

QCoro::Task<> UnprotectedRecordingOutputMuteWorker::restoreConfirmedCaptureImmediately() {
    co_return;
}

QCoro::Task<RecordingOutputRecoveryAttemptResult>
UnprotectedRecordingOutputMuteWorker::recoverJournalEntries(std::optional<QUuid>, bool) {
    co_return RecordingOutputRecoveryAttemptResult::resolved;
}

QCoro::Task<>
UnprotectedRecordingOutputMuteWorker::applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult) {
    co_return;
}

QCoro::Task<RecordingOutputRecoveryStatus> UnprotectedRecordingOutputMuteWorker::recoveryStatus() {
    co_return RecordingOutputRecoveryStatus::none;
}

QCoro::Task<> UnprotectedRecordingOutputMuteWorker::discardBlockedRecoveryEvidence() {
    co_return;
}

QCoro::Task<RecordingBluetoothOutputContext>
UnprotectedRecordingOutputMuteWorker::currentBluetoothOutputContext() {
    const std::shared_ptr<TessimarCore::PulseAudioConnection> connection = m_connection;
    const std::optional<TessimarCore::PulseSinkInfo> sink =
        co_await QtConcurrent::run([connection] { return connection->defaultSinkInfo(sinkReadTimeout); });
    if (!sink)
        co_return RecordingBluetoothOutputContext::unknown();
    if (!sink->isBluetooth())
        co_return RecordingBluetoothOutputContext::absent();
    const std::optional<RecordingContextFingerprint> fingerprint =
        RecordingContextFingerprint::make(sink->name);
    co_return fingerprint ? RecordingBluetoothOutputContext::present(*fingerprint)
                          : RecordingBluetoothOutputContext::unknown();
}

} // namespace OrvoKeyboardHelper
