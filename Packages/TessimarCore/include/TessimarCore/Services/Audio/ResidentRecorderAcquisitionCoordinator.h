#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace CommonKit {
template <typename T>
class Completion;
}

namespace TessimarCore {

// Decides, for every party that wants a resident microphone recorder, whether the running recorder is
// shared, a start under way is joined, or a new start is made; answers every waiting request exactly
// once; bounds a start with a watchdog; and, when claims are given back, decides whether the recorder
// keeps running. Every physical run is a generation; events of an earlier generation change nothing.
// The recorder is reached only through `Operations`. Lives on the main thread; never logs.
class ResidentRecorderAcquisitionCoordinator : public QObject {
    Q_OBJECT

public:
    enum class PersistentClaim { home, appLifecycle, pip };
    struct OwnedLaunch {
        QString launchID;
        QUuid sessionID;
        friend bool operator==(const OwnedLaunch&, const OwnedLaunch&) = default;
    };
    using Claim = std::variant<PersistentClaim, OwnedLaunch>;

    struct Request {
        QUuid id;
        Claim claim;
        bool autoCloseDisabled = false;
        friend bool operator==(const Request&, const Request&) = default;
    };

    enum class Disposition { created, joined, reused };

    struct Receipt {
        QUuid requestID;
        Claim claim;
        QUuid generationID;
        Disposition disposition = Disposition::created;
        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    enum class AcquisitionFailure {
        cancelled,
        timedOut,
        quarantined,
        startFailed,
        startReturnedInactive,
        duplicateRequest,
        claimAlreadyHeld,
        adoptionRequiresActiveRecorder,
        physicalStartInFlight,
    };

    struct Failed {
        QUuid requestID;
        AcquisitionFailure reason = AcquisitionFailure::cancelled;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using AcquisitionResult = std::variant<Receipt, Failed>;

    enum class RelinquishOutcome {
        cancelledPending,
        retainedByOtherClaims,
        stopped,
        alreadyStopped,
        retainedExternalRecorder,
        retainedByReleasePolicy,
        staleReceipt,
        requestNotFound,
    };
    enum class StopResetOutcome { reset, staleGeneration, recorderStillActive };
    enum class ExternalStopPolicy { retainUntilExternalStop, stopWhenUnclaimed };

    struct FailedReplacementReleaseResult {
        RelinquishOutcome outcome = RelinquishOutcome::requestNotFound;
        bool stopAuthorityPreserved = false;
        friend bool operator==(const FailedReplacementReleaseResult&,
                               const FailedReplacementReleaseResult&) = default;
    };

    struct Starting {
        QUuid generationID;
        qint64 claimCount = 0;
        friend bool operator==(const Starting&, const Starting&) = default;
    };
    struct Active {
        QUuid generationID;
        qint64 claimCount = 0;
        bool externallyStarted = false;
        friend bool operator==(const Active&, const Active&) = default;
    };
    struct Quarantined {
        QUuid generationID;
        friend bool operator==(const Quarantined&, const Quarantined&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    using Snapshot = std::variant<Starting, Active, Quarantined, Idle>;

    struct Operations {
        std::function<bool()> isResidentRecorderActive;
        // Returns when the attempt is over; throws when the start failed.
        std::function<QCoro::Task<>(Request, QUuid generationID)> startResidentRecorder;
        std::function<void()> stopResidentRecorder;
        // True when the deadline was reached; false means the watchdog must not fire. The token is
        // cancelled once the start has ended, so the wait can end early.
        std::function<QCoro::Task<bool>(quint64 nanoseconds, CommonKit::CancellationToken token)>
            awaitWatchdogDeadline;
        std::function<QUuid()> makeGenerationID;
    };

    static QString rawValue(PersistentClaim claim);
    static std::optional<PersistentClaim> persistentClaimFromRawValue(const QString& rawValue);

    ResidentRecorderAcquisitionCoordinator(quint64 watchdogNanoseconds, Operations operations,
                                           QObject* parent = nullptr);
    ~ResidentRecorderAcquisitionCoordinator() override;

    // Claims the recorder, starting it when needed; suspends until the request is answered. When `token`
    // is cancelled before this returns, the request is withdrawn afterwards (a waiting one is answered
    // `cancelled`, a granted one is given back).
    QCoro::Task<AcquisitionResult> acquire(Request request, CommonKit::CancellationToken token = {});
    AcquisitionResult adoptActiveRecorder(const Request& request, ExternalStopPolicy stopPolicy);
    RelinquishOutcome cancel(const QUuid& requestID);
    RelinquishOutcome release(const Receipt& receipt, bool stopIfUnclaimed);
    bool bindAcceptedCapture(const Receipt& receipt, const QUuid& sessionID);
    RelinquishOutcome releaseAcceptedCapture(const QUuid& sessionID, bool stopIfUnclaimed);
    FailedReplacementReleaseResult
    releaseAcceptedCaptureForFailedReplacement(const QUuid& failedSessionID, const QUuid& successorSessionID,
                                               const std::optional<Receipt>& successorReceipt,
                                               bool startupCancellationCommitted);
    StopResetOutcome resetAfterRecorderStopped(const QUuid& generationID);
    bool canCommitPhysicalStart(const QUuid& generationID) const;
    Snapshot snapshot() const;

private:
    enum class GenerationState { starting, active, quarantined };
    struct PhysicalGeneration {
        QUuid id;
        GenerationState state = GenerationState::starting;
        std::optional<ExternalStopPolicy> externalPolicy; // set for an external origin
        bool stopWhenUnclaimedRequested = false;
        CommonKit::TaskHandle startTask;
        CommonKit::TaskHandle watchdogTask;
    };
    struct RequestRecord {
        Request request;
        QUuid generationID;
        Disposition disposition = Disposition::created;
        std::shared_ptr<CommonKit::Completion<AcquisitionResult>> continuation;
        std::optional<Receipt> receipt;
    };

    std::optional<AcquisitionResult>
    acquireNow(const Request& request,
               const std::shared_ptr<CommonKit::Completion<AcquisitionResult>>& waiter);
    void normalizeStoppedActiveGeneration();
    std::optional<AcquisitionResult> duplicateResult(const Request& request) const;
    bool claimHeldByAnother(const Request& request) const;
    bool hasRecords(const QUuid& generationID) const;
    qint64 recordCount(const QUuid& generationID) const;
    void discardRecords(const QUuid& generationID);
    Receipt holdReceipt(const Request& request, Disposition disposition);
    void startPhysicalGeneration(const Request& initiatingRequest);
    // Stops the watchdog of the generation a finished start belongs to and ends a quarantined one;
    // true only when that generation was still starting and the caller settles it.
    bool physicalStartEndedWhileStarting(const QUuid& generationID);
    void physicalStartCompleted(const QUuid& generationID);
    void physicalStartFailed(const QUuid& generationID);
    void watchdogExpired(const QUuid& generationID);
    std::vector<QUuid> waitingRequests(const QUuid& generationID) const;
    void resolveAcquiredRequests(const QUuid& generationID);
    void resolvePendingRequests(const QUuid& generationID, AcquisitionFailure failure);
    void finishQuarantine();
    RelinquishOutcome remainingClaimOutcome(const QUuid& generationID, bool stopIfUnclaimed,
                                            bool canAuthorizeStop);
    static bool canAuthorizeStop(const Claim& claim, Disposition disposition);
    bool retainsUntilExternalStop() const;
    void removeBinding(const Receipt& receipt);

    const quint64 m_watchdogNanoseconds;
    const Operations m_operations;
    std::optional<PhysicalGeneration> m_generation;
    std::map<QUuid, RequestRecord> m_requestRecords;
    std::map<QUuid, Receipt> m_acceptedCaptureReceipts;
};

} // namespace TessimarCore
