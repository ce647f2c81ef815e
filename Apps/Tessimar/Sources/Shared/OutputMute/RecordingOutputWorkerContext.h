#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/StorageFault.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/OutputMute/Models/RecordingOutputRecoveryStatus.h>
#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <Shared/OutputMute/RecordingOutputClock.h>
#include <Shared/OutputMute/RecordingOutputOperation.h>
#include <Shared/OutputMute/RecordingOutputTiming.h>
#include <TessimarCore/Services/Audio/RecordingOutputSystem.h>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace OrvoKeyboardHelper {

class DefaultOutputAcquisition;
class JournalEntryRestorer;
class OutputMuteRecovery;
class OutputStableStateProbes;
class ProtectedStart;
class RecordingOutputObligations;
class RecordingOutputRestoration;
class RecordingOutputSettlement;
class RecordingOutputTransfer;
class RecoveryMonitoring;
class RouteChangeReconciler;

// Stages of a Bluetooth restore that tests may hold up.
enum class RecordingOutputRecoveryStabilityStage { prewrite, postwrite };

// Observers of the worker's inner steps, for tests; each is called on the worker's thread and, except
// the stability stage (awaited), must return at once.
struct RecordingOutputWorkerHooks {
    std::function<void(QUuid)> onCaptureStopDrainComplete;
    std::function<void(QUuid)> onRestorationWait;
    std::function<QCoro::Task<>(RecordingOutputRecoveryStabilityStage, RecordingOutputRouteKey)>
        onRecoveryStabilityStage;
    std::function<void(std::optional<QUuid> excludingOperationID, bool forceVisibleRecovery)>
        onRecoveryPassStarted;
};

// What the output-mute worker's parts share: the output system, the journal, time, the current
// operation with the recovery flags, and the parts themselves, so that one can call on another. The
// worker owns it and every part; all of it is touched on the worker's thread only, except post(), which
// the output system's callbacks use.
struct RecordingOutputWorkerContext {
    using Device = TessimarCore::RecordingOutputDevice;
    using Instant = RecordingOutputClock::Instant;
    using Operation = RecordingOutputOperation;
    using Phase = RecordingOutputMuteWorker::Phase;

    // How callbacks on the output system's thread reach the worker's thread while the worker exists.
    class Inbox {
    public:
        void post(std::function<void(RecordingOutputWorkerContext&)> work);
        void open(QObject* worker, RecordingOutputWorkerContext* context);
        void close();

    private:
        std::mutex m_lock;
        QObject* m_worker = nullptr;
        RecordingOutputWorkerContext* m_context = nullptr;
    };

    QObject* worker = nullptr; // hosts the launched tasks
    std::shared_ptr<TessimarCore::RecordingOutputSystem> system;
    std::shared_ptr<OutputMuteRecoveryJournal> journal; // null when it could not be opened
    RecordingOutputTiming timing;
    std::shared_ptr<RecordingOutputClock> clock;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    CommonKit::CancellationSource shutdown;
    RecordingOutputWorkerHooks hooks;
    std::function<void(QUuid)> protectionLost;
    // A recording that asked for protection goes on without it: nothing can mute its output (the UID).
    std::function<void(QUuid, QString)> protectionSkipped;
    // The same because the journal cannot be written on a disk that is full or read-only.
    std::function<void(QUuid, CommonKit::StorageFault)> protectionUnrecordable;
    std::function<void(RecordingOutputRecoveryStatus)> recoveryStatusChanged;

    std::optional<Operation> operation;
    bool unresolvedRecovery = false;       // some recorded obligation is still open
    bool recoveryEvidenceBlocked = false;  // the last pass found evidence it may not act on
    QSet<QUuid> stopRequestedOperationIDs; // capture stopped while still preparing
    QSet<QUuid> postStartManualOverrideOperationIDs;

    struct Parts {
        ProtectedStart* start = nullptr;
        DefaultOutputAcquisition* acquisition = nullptr;
        RouteChangeReconciler* reconciler = nullptr;
        RecordingOutputTransfer* transfer = nullptr;
        RecordingOutputSettlement* settlement = nullptr;
        RecordingOutputRestoration* restoration = nullptr;
        RecordingOutputObligations* obligations = nullptr;
        OutputMuteRecovery* recovery = nullptr;
        OutputStableStateProbes* probes = nullptr;
        JournalEntryRestorer* restorer = nullptr;
        RecoveryMonitoring* monitoring = nullptr;
    } parts;

    // Work of the worker's that has begun and not ended: launched tasks and calls made on its thread. The
    // worker waits for it to end when it shuts down.
    int activeWork = 0;
    std::function<void()> onIdle;
    class ActiveWork {
    public:
        explicit ActiveWork(RecordingOutputWorkerContext& context)
            : m_context(context) {
            ++m_context.activeWork;
        }
        ActiveWork(const ActiveWork&) = delete;
        ActiveWork& operator=(const ActiveWork&) = delete;
        ~ActiveWork() {
            if (--m_context.activeWork == 0 && m_context.onIdle)
                m_context.onIdle();
        }

    private:
        RecordingOutputWorkerContext& m_context;
    };
    // Starts `body` on the worker's thread on a later turn (not once the worker is gone), as active work.
    CommonKit::TaskHandle launch(std::function<QCoro::Task<>(CommonKit::CancellationToken)> body);

    Instant now() const { return clock->now(); }
    void throwIfShutDown() const { shutdown.token().throwIfCancelled(); }
    bool isCurrent(const QUuid& operationID) const { return operation && operation->id == operationID; }
    // Sleeps until `deadline`; ends early, without an error, when the worker shuts down.
    QCoro::Task<> nap(Instant deadline);
    // A nap of at most `interval`, none once `deadline` has passed.
    QCoro::Task<> sleepForPoll(Instant deadline, RecordingOutputTiming::Duration interval);
    // The status as it stands, to the session; answers it.
    RecordingOutputRecoveryStatus publishRecoveryStatus();
    // A stage of a Bluetooth recovery reached: the hook, when there is one.
    QCoro::Task<> stabilityStage(RecordingOutputRecoveryStabilityStage stage, RecordingOutputRouteKey key);
};

} // namespace OrvoKeyboardHelper
