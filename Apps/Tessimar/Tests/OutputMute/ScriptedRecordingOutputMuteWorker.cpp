#include "ScriptedRecordingOutputMuteWorker.h"

#include <CommonKit/Completion.h>

using namespace OrvoKeyboardHelper;

QCoro::Task<RecordingBluetoothOutputContext>
ScriptedRecordingOutputMuteWorker::prepare(RecordingOutputProtectionRequest request) {
    calls << QStringLiteral("prepare ") + idText(request.operationID);
    if (preparation)
        co_await preparation();
    co_return RecordingBluetoothOutputContext::absent();
}

QCoro::Task<> ScriptedRecordingOutputMuteWorker::completePostStartBarrier(QUuid operationID) {
    calls << QStringLiteral("completePostStartBarrier ") + idText(operationID);
    if (barrier)
        co_await barrier();
}

void ScriptedRecordingOutputMuteWorker::captureDidStart(const QUuid& operationID) {
    calls << QStringLiteral("captureDidStart ") + idText(operationID);
}

QCoro::Task<> ScriptedRecordingOutputMuteWorker::captureDidStop(QUuid operationID) {
    calls << QStringLiteral("captureDidStop ") + idText(operationID);
    co_return;
}

bool ScriptedRecordingOutputMuteWorker::captureStopIsUnknown(const QUuid& operationID) const {
    return capturingOperation == operationID;
}

QCoro::Task<> ScriptedRecordingOutputMuteWorker::finishForTermination(QUuid operationID) {
    calls << QStringLiteral("finishForTermination ") + idText(operationID);
    co_return;
}

QCoro::Task<> ScriptedRecordingOutputMuteWorker::restoreConfirmedCaptureImmediately() {
    calls << QStringLiteral("restoreConfirmedCaptureImmediately");
    if (restoreGate)
        co_await CommonKit::awaitCompletion(restoreGate);
}

QCoro::Task<RecordingOutputRecoveryStatus> ScriptedRecordingOutputMuteWorker::recoverForStartUp() {
    calls << QStringLiteral("recoverForStartUp");
    co_return status;
}

QCoro::Task<RecordingOutputRecoveryStatus> ScriptedRecordingOutputMuteWorker::recoveryStatus() {
    calls << QStringLiteral("recoveryStatus");
    co_return status;
}

QCoro::Task<> ScriptedRecordingOutputMuteWorker::discardBlockedRecoveryEvidence() {
    calls << QStringLiteral("discardBlockedRecoveryEvidence");
    co_return;
}
