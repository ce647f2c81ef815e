#pragma once

#include <Services/RecordingOutputMuteWorker.h>
#include <memory>

namespace TessimarCore {
class PulseAudioConnection;
}

namespace OrvoKeyboardHelper {

// Output protection that mutes nothing yet: it keeps track of the recording's operation and reports the
// Bluetooth situation of the default sink, so the session runs the whole protection sequence; with
// nothing muted there is never anything to restore or recover.
class UnprotectedRecordingOutputMuteWorker : public RecordingOutputMuteWorker {
public:
    explicit UnprotectedRecordingOutputMuteWorker(
        std::shared_ptr<TessimarCore::PulseAudioConnection> connection);

    QCoro::Task<RecordingBluetoothOutputContext> prepare(RecordingOutputProtectionRequest request) override;
    QCoro::Task<> completePostStartBarrier(QUuid operationID) override;
    void captureDidStart(const QUuid& operationID) override;
    QCoro::Task<> captureDidStop(QUuid operationID) override;
    bool captureStopIsUnknown(const QUuid& operationID) const override;
    QCoro::Task<> finishForTermination(QUuid operationID) override;
    QCoro::Task<> restoreConfirmedCaptureImmediately() override;
    QCoro::Task<RecordingOutputRecoveryAttemptResult>
    recoverJournalEntries(std::optional<QUuid> excludingOperationID, bool forceVisibleRecovery) override;
    QCoro::Task<> applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult result) override;
    QCoro::Task<RecordingOutputRecoveryStatus> recoveryStatus() override;
    QCoro::Task<> discardBlockedRecoveryEvidence() override;

    struct Operation {
        QUuid id;
        bool protectsOutput = false;
        Phase phase = Phase::prepared;
    };
    // The recording being protected, until its capture stop or the process's end.
    std::optional<Operation> operation() const { return m_operation; }

private:
    QCoro::Task<RecordingBluetoothOutputContext> currentBluetoothOutputContext();

    std::shared_ptr<TessimarCore::PulseAudioConnection> m_connection;
    std::optional<Operation> m_operation;
    bool m_warnedMutingUnavailable = false;
};

} // namespace OrvoKeyboardHelper
