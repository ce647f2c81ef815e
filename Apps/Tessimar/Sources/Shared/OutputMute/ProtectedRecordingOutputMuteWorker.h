#pragma once

#include <Shared/OutputMute/DefaultOutputAcquisition.h>
#include <Shared/OutputMute/JournalEntryRestorer.h>
#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <Shared/OutputMute/OutputStableStateProbes.h>
#include <Shared/OutputMute/ProtectedStart.h>
#include <Shared/OutputMute/RecordingOutputMuteWorker.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RecordingOutputRestoration.h>
#include <Shared/OutputMute/RecordingOutputSettlement.h>
#include <Shared/OutputMute/RecordingOutputTiming.h>
#include <Shared/OutputMute/RecordingOutputTransfer.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <Shared/OutputMute/RecoveryMonitoring.h>
#include <Shared/OutputMute/RouteChangeReconciler.h>
#include <TessimarCore/Services/Audio/RecordingOutputSystem.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// Mutes the default output for each protected recording and gives it back afterwards: every mute is
// journalled before it is written and confirmed by a callback and a read; a changed default output is
// protected in turn; a stable manual unmute ends the protection; a still-muted output is handed to the
// next recording; outputs an earlier run left muted are recovered from the journal. All state lives on
// the worker's own thread, in the parts below: each call hops there and back, so journal syncs and
// server queries never block the caller. Output-system callbacks touch only the lock-guarded gates and
// evidence and post work there. Calls interleave at every co_await, so each step re-reads the operation
// after it resumes.
class ProtectedRecordingOutputMuteWorker final : public RecordingOutputMuteWorker {
    Q_OBJECT

public:
    using Operation = RecordingOutputOperation;

    struct Dependencies {
        std::shared_ptr<TessimarCore::RecordingOutputSystem> system;
        std::shared_ptr<OutputMuteRecoveryJournal> journal; // null when it could not be opened
        RecordingOutputTiming timing;
        std::shared_ptr<RecordingOutputClock> clock;
        RecordingOutputWorkerHooks hooks;
    };

    explicit ProtectedRecordingOutputMuteWorker(Dependencies dependencies);
    ~ProtectedRecordingOutputMuteWorker() override;

    // The default worker on a thread of its own.
    static std::shared_ptr<ProtectedRecordingOutputMuteWorker> makeDefault();

    QCoro::Task<RecordingBluetoothOutputContext> prepare(RecordingOutputProtectionRequest request) override;
    QCoro::Task<> completePostStartBarrier(QUuid operationID) override;
    void captureDidStart(const QUuid& operationID) override;
    QCoro::Task<> captureDidStop(QUuid operationID) override;
    bool captureStopIsUnknown(const QUuid& operationID) const override;
    QCoro::Task<> finishForTermination(QUuid operationID) override;
    QCoro::Task<> restoreConfirmedCaptureImmediately() override;
    // One pass, its result applied and the status read, in one trip to the worker's thread; none at all
    // while nobody has called the worker and its journal folder holds nothing.
    QCoro::Task<RecordingOutputRecoveryStatus> recoverForStartUp() override;
    QCoro::Task<RecordingOutputRecoveryStatus> recoveryStatus() override;
    QCoro::Task<> discardBlockedRecoveryEvidence() override;
    QCoro::Task<RecordingOutputRecoveryAttemptResult>
    recoverJournalEntries(std::optional<QUuid> excludingOperationID, bool forceVisibleRecovery);
    QCoro::Task<> applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult result);

    // Read on the worker's thread (tests).
    const std::optional<Operation>& operation() const { return m_context.operation; }
    bool unresolvedRecovery() const { return m_context.unresolvedRecovery; }
    bool recoveryEvidenceBlocked() const { return m_context.recoveryEvidenceBlocked; }
    int reconcileInFlight() const { return m_reconciler.reconcileInFlight(); }
    const RecoveryMonitoring& monitoring() const { return m_monitoring; }
    // The parts, for tests that drive one directly on the worker's thread.
    const RecordingOutputWorkerContext::Parts& parts() const { return m_context.parts; }

private:
    // Runs `body` on the worker's thread and hands its outcome back on the caller's.
    template <typename T>
    QCoro::Task<T> onWorker(std::function<QCoro::Task<T>()> body);

    QCoro::Task<> completePostStartBarrierOnWorker(QUuid operationID);
    // A recovery pass beside a recording that asked for no protection, on a later turn; its result is
    // applied, so what it leaves open is monitored and retried.
    void recoverBesideUnprotectedRecording();
    QCoro::Task<> captureDidStopOnWorker(QUuid operationID);
    QCoro::Task<> finishForTerminationOnWorker(QUuid operationID);
    // One recovery pass over the whole journal, then its result applied.
    QCoro::Task<> recoverAndApply(bool forceVisibleRecovery);

    RecordingOutputWorkerContext m_context;
    // Set by the first call that goes to the worker's thread; until then the worker holds no operation,
    // no recovery flag and no listener.
    std::atomic<bool> m_called{false};
    RecordingOutputObligations m_obligations{m_context};
    OutputMuteRecovery m_recovery{m_context};
    RecoveryMonitoring m_monitoring{m_context};
    OutputStableStateProbes m_probes{m_context};
    JournalEntryRestorer m_restorer{m_context};
    RecordingOutputRestoration m_restoration{m_context};
    RecordingOutputSettlement m_settlement{m_context};
    RouteChangeReconciler m_reconciler{m_context};
    DefaultOutputAcquisition m_acquisition{m_context};
    RecordingOutputTransfer m_transfer{m_context};
    ProtectedStart m_start{m_context};
};

} // namespace OrvoKeyboardHelper
