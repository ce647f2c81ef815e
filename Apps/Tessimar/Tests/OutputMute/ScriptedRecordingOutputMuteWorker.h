#pragma once

#include <Shared/OutputMute/RecordingOutputMuteWorker.h>

#include <QStringList>

#include <functional>
#include <memory>

// Declared only: moc stops at the standard headers that <CommonKit/Completion.h> opens with when they come
// first in a test file, and this header is often the first one there.
namespace CommonKit {
template <typename T>
class Completion;
}

// An output-mute worker that records what the session asks of it, in order ("captureDidStop <id>", ...),
// and answers as the test scripts it.
class ScriptedRecordingOutputMuteWorker final : public OrvoKeyboardHelper::RecordingOutputMuteWorker {
public:
    QStringList calls;
    // captureStopIsUnknown() answers true for this operation alone.
    std::optional<QUuid> capturingOperation;
    // restoreConfirmedCaptureImmediately() waits for it when set.
    std::shared_ptr<CommonKit::Completion<bool>> restoreGate;
    OrvoKeyboardHelper::RecordingOutputRecoveryStatus status =
        OrvoKeyboardHelper::RecordingOutputRecoveryStatus::none;
    // Awaited inside prepare(); what it throws, prepare() throws.
    std::function<QCoro::Task<>()> preparation;
    // Awaited inside completePostStartBarrier(); what it throws, the barrier throws.
    std::function<QCoro::Task<>()> barrier;

    QCoro::Task<OrvoKeyboardHelper::RecordingBluetoothOutputContext>
    prepare(OrvoKeyboardHelper::RecordingOutputProtectionRequest request) override;
    QCoro::Task<> completePostStartBarrier(QUuid operationID) override;
    void captureDidStart(const QUuid& operationID) override;
    QCoro::Task<> captureDidStop(QUuid operationID) override;
    bool captureStopIsUnknown(const QUuid& operationID) const override;
    QCoro::Task<> finishForTermination(QUuid operationID) override;
    QCoro::Task<> restoreConfirmedCaptureImmediately() override;
    QCoro::Task<OrvoKeyboardHelper::RecordingOutputRecoveryStatus> recoverForStartUp() override;
    QCoro::Task<OrvoKeyboardHelper::RecordingOutputRecoveryStatus> recoveryStatus() override;
    QCoro::Task<> discardBlockedRecoveryEvidence() override;

    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces); }
};
