#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Audio/RecordingOutputSystem.h>

#include <QList>
#include <QSet>

#include <Models/RecordingOutputTransientFailure.h>
#include <Services/CallbackEvidence.h>
#include <Services/OutputMuteRecoveryJournal.h>
#include <Services/RecordingOutputMuteWorker.h>
#include <Services/RecordingOutputOperation.h>
#include <Services/RecordingOutputTiming.h>
#include <coroutine>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// Mutes the default output for each protected recording and gives it back afterwards: every mute is
// journalled before it is written and confirmed by a callback and a read; a changed default output is
// protected in turn; a stable manual unmute ends the protection; a still-muted output is handed to the
// next recording. All state lives on the worker's own thread: each call hops there and back, so journal
// syncs and server queries never block the caller. Output-system callbacks touch only the lock-guarded
// gates and evidence and post work here. Calls interleave at every co_await, so each method re-reads the
// operation after it resumes.
class ProtectedRecordingOutputMuteWorker final : public RecordingOutputMuteWorker {
    Q_OBJECT

public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Instant = RecordingOutputClock::Instant;
    using Operation = RecordingOutputOperation;

    struct Dependencies {
        std::shared_ptr<TessimarCore::RecordingOutputSystem> system;
        std::shared_ptr<OutputMuteRecoveryJournal> journal; // null when it could not be opened
        RecordingOutputTiming timing;
        std::shared_ptr<RecordingOutputClock> clock;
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
    QCoro::Task<RecordingOutputRecoveryAttemptResult>
    recoverJournalEntries(std::optional<QUuid> excludingOperationID, bool forceVisibleRecovery) override;
    QCoro::Task<> applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult result) override;
    QCoro::Task<RecordingOutputRecoveryStatus> recoveryStatus() override;
    QCoro::Task<> discardBlockedRecoveryEvidence() override;

    // Read on the worker's thread (tests).
    const std::optional<Operation>& operation() const { return m_operation; }
    bool unresolvedRecovery() const { return m_unresolvedRecovery; }
    bool recoveryEvidenceBlocked() const { return m_recoveryEvidenceBlocked; }
    int reconcileInFlight() const { return m_reconcileInFlight; }
    // Hooks, called on the worker's thread; they must return at once.
    std::function<void(QUuid)> onCaptureStopDrainComplete;
    std::function<void(QUuid)> onRestorationWait;

private:
    struct Inbox;
    // One pass over the journal, with the routes it left open.
    struct RecoveryPass {
        RecordingOutputRecoveryAttemptResult result = RecordingOutputRecoveryAttemptResult::resolved;
        QSet<RecordingOutputRouteKey> unresolvedKeys;
    };
    class RouteAcquisitionError;

    // Runs `body` on the worker's thread and hands its outcome back on the caller's.
    template <typename T>
    QCoro::Task<T> onWorker(std::function<QCoro::Task<T>()> body);

    // Protected start.
    QCoro::Task<RecordingBluetoothOutputContext> prepareOnWorker(RecordingOutputProtectionRequest request);
    QCoro::Task<RecordingBluetoothOutputContext>
    prepareFresh(const RecordingOutputProtectionRequest& request);
    QCoro::Task<RecordingBluetoothOutputContext>
    transferBarrier(const RecordingOutputProtectionRequest& request, Instant deadline);
    QCoro::Task<Device> waitForInitialDefaultOutput(Instant deadline);
    QCoro::Task<RecordingBluetoothOutputContext>
    prepareUnprotected(const RecordingOutputProtectionRequest& request,
                       std::optional<Device> unsupportedOutput);
    bool ownedOutputHolds(const Operation::OwnedOutput& output, bool compareSignature);
    bool isUnsupportedStandardOutputCurrent(const Device& device);

    // Barrier.
    QCoro::Task<> completeProtectionBarrier(QUuid operationID, Phase phase, Instant deadline);
    void validateProtectionRetry(const QUuid& operationID, Phase phase) const;
    QCoro::Task<> sleepForProtectionRetry(std::optional<QUuid> operationID, Phase phase, Instant deadline);
    void logInitialProtectionFailure(std::exception_ptr error, const QUuid& operationID);

    // Acquisition.
    QCoro::Task<> acquireCurrentDefault(QUuid operationID, Instant deadline);
    QCoro::Task<> acquireCurrentDefaultInLine(QUuid operationID, Instant deadline);
    QCoro::Task<> settleForeignObligation(RecordingOutputRouteKey key, QUuid operationID);
    QCoro::Task<> rollBackMute(OutputMuteRecoveryJournal::Entry entry, RecordingOutputRouteKey key,
                               Device device, std::shared_ptr<CallbackEvidence> evidence, Instant deadline);
    QCoro::Task<> adoptMutedBluetoothObligation(OutputMuteRecoveryJournal::Entry adopted,
                                                RecordingOutputRouteKey key, Device device, QUuid operationID,
                                                bool transition);
    QCoro::Task<bool> awaitMuteState(bool muted, Device device, std::shared_ptr<CallbackEvidence> evidence,
                                     Instant deadline);

    // Capture.
    QCoro::Task<> completePostStartBarrierOnWorker(QUuid operationID);
    QCoro::Task<> captureDidStopOnWorker(QUuid operationID);
    QCoro::Task<> finishForTerminationOnWorker(QUuid operationID);

    // Route changes and manual unmute.
    QCoro::Task<> reconcileDefaultOutputChange(QUuid operationID);
    QCoro::Task<> muteDidChange(QUuid operationID, RecordingOutputRouteKey key, quint64 revision,
                                bool pending);
    QCoro::Task<bool> confirmsStableManualUnmute(QUuid operationID, RecordingOutputRouteKey key,
                                                 quint64 revision, bool pending);
    QCoro::Task<bool> waitForPostStartManualOverride(QUuid operationID, Instant deadline);

    // Transfer.
    bool restoringOperationCanTransfer(const Operation& operation);
    void transfer(Operation& operation, const RecordingOutputProtectionRequest& request,
                  bool requireClosedJournal);

    // Settlement and restoration.
    QCoro::Task<> completeSettlement(QUuid operationID, QUuid generation, Instant stoppedAt,
                                     Instant hardDeadline, bool conservative,
                                     CommonKit::CancellationToken token);
    QCoro::Task<> waitForSettlement(QUuid operationID, Instant stoppedAt, Instant hardDeadline,
                                    CommonKit::CancellationToken token);
    void cancelSettlementTask();
    QCoro::Task<> restoreCurrentOperation(QString reason);
    QCoro::Task<> restoreOnce(const QString& reason);
    void endRestoration(const QUuid& operationID);
    void markRestorationWriteStarted(const QUuid& operationID);

    // Predicates, journal obligations and status.
    RecordingBluetoothOutputContext currentBluetoothOutputContext();
    bool hasJournalObligation(const RecordingOutputRouteKey& key, const QUuid& excluding);
    bool hasVisibleUnresolvedRecoveryObligation();
    bool journalEntryRequiresImmediateRecovery(const OutputMuteRecoveryJournal::Entry& entry,
                                               const Device& visible);
    bool journalEntryIsActionableRecovery(const OutputMuteRecoveryJournal::Entry& entry,
                                          const Device& visible);
    bool predecessorJournalIsClosed(const OutputMuteRecoveryJournal::Snapshot& snapshot,
                                    const Operation& operation,
                                    const QSet<RecordingOutputRouteKey>& transferable) const;
    bool completeRestoredActivation(const RecordingOutputRouteKey& key,
                                    OutputMuteRecoveryJournal::Entry entry);
    RecordingOutputRecoveryStatus currentRecoveryStatus();
    QCoro::Task<RecoveryPass> performRecoverJournalEntries();
    QCoro::Task<> applyRecoveryAttemptResultOnWorker(RecordingOutputRecoveryAttemptResult result);
    QCoro::Task<> publishRecoveryStatus();

    // Listener wiring: callbacks that run on the output system's thread.
    std::function<void()> routeChangeCallback(std::shared_ptr<RouteEventEvidence> evidence,
                                              std::shared_ptr<RouteChangeGate> gate, QUuid operationID);
    std::function<void()> muteCallback(std::shared_ptr<CallbackEvidence> writeEvidence,
                                       std::shared_ptr<RouteEventEvidence> evidence,
                                       std::shared_ptr<RouteChangeGate> gate, QUuid operationID,
                                       RecordingOutputRouteKey key);
    void startRouteDrain(std::shared_ptr<RouteChangeGate> gate, QUuid operationID);
    QCoro::Task<> drainRouteChanges(std::shared_ptr<RouteChangeGate> gate, QUuid operationID);

    // Sleeps: a nap ends early (without an error) on shutdown; a strict sleep throws then.
    QCoro::Task<> nap(Instant deadline);
    QCoro::Task<> sleepForPoll(Instant deadline, RecordingOutputTiming::Duration interval);
    Instant now() const;
    void throwIfShutDown() const;

    std::shared_ptr<TessimarCore::RecordingOutputSystem> m_system;
    std::shared_ptr<OutputMuteRecoveryJournal> m_journal;
    RecordingOutputTiming m_timing;
    std::shared_ptr<RecordingOutputClock> m_clock;
    std::shared_ptr<Inbox> m_inbox;
    CommonKit::CancellationSource m_shutdown;

    std::optional<Operation> m_operation;
    bool m_unresolvedRecovery = false;
    bool m_recoveryEvidenceBlocked = false;
    std::optional<CommonKit::TaskHandle> m_settlementTask;
    std::optional<QUuid> m_settlementGeneration;
    bool m_restorationInFlight = false;
    std::optional<QUuid> m_restorationWriteStartedOperationID;
    QList<std::coroutine_handle<>> m_restorationWaiters;
    int m_reconcileInFlight = 0;
    bool m_acquisitionInFlight = false;
    QList<std::coroutine_handle<>> m_acquisitionWaiters;
    QSet<QUuid> m_stopRequestedOperationIDs;
    QSet<QUuid> m_postStartManualOverrideOperationIDs;
};

} // namespace OrvoKeyboardHelper
