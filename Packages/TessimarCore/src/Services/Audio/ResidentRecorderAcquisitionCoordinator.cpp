#include <CommonKit/Completion.h>
#include <TessimarCore/Services/Audio/ResidentRecorderAcquisitionCoordinator.h>

#include <QMetaObject>
#include <QPointer>

namespace TessimarCore {

using Coordinator = ResidentRecorderAcquisitionCoordinator;

QString Coordinator::rawValue(PersistentClaim claim) {
    switch (claim) {
    case PersistentClaim::home:
        return QStringLiteral("home");
    case PersistentClaim::appLifecycle:
        return QStringLiteral("appLifecycle");
    case PersistentClaim::pip:
        break;
    }
    return QStringLiteral("pip");
}

std::optional<Coordinator::PersistentClaim>
Coordinator::persistentClaimFromRawValue(const QString& rawValue) {
    for (PersistentClaim claim : {PersistentClaim::home, PersistentClaim::appLifecycle, PersistentClaim::pip})
        if (Coordinator::rawValue(claim) == rawValue)
            return claim;
    return std::nullopt;
}

Coordinator::ResidentRecorderAcquisitionCoordinator(quint64 watchdogNanoseconds, Operations operations,
                                                    QObject* parent)
    : QObject(parent)
    , m_watchdogNanoseconds(watchdogNanoseconds)
    , m_operations(std::move(operations)) {}

Coordinator::~ResidentRecorderAcquisitionCoordinator() {
    // Nobody waits for ever: a request still waiting is answered as withdrawn.
    for (auto& [id, record] : m_requestRecords)
        if (record.continuation)
            record.continuation->resolve(Failed{id, AcquisitionFailure::cancelled});
}

// MARK: - Bookkeeping

void Coordinator::normalizeStoppedActiveGeneration() {
    if (m_generation && m_generation->state == GenerationState::active &&
        !m_operations.isResidentRecorderActive()) {
        discardRecords(m_generation->id);
        m_generation.reset();
    }
}

std::optional<Coordinator::AcquisitionResult> Coordinator::duplicateResult(const Request& request) const {
    const auto found = m_requestRecords.find(request.id);
    if (found == m_requestRecords.end())
        return std::nullopt;
    if (found->second.request == request && found->second.receipt)
        return AcquisitionResult(*found->second.receipt);
    return AcquisitionResult(Failed{request.id, AcquisitionFailure::duplicateRequest});
}

bool Coordinator::claimHeldByAnother(const Request& request) const {
    for (const auto& [id, record] : m_requestRecords)
        if (id != request.id && record.request.claim == request.claim)
            return true;
    return false;
}

qint64 Coordinator::recordCount(const QUuid& generationID) const {
    qint64 count = 0;
    for (const auto& [id, record] : m_requestRecords)
        count += record.generationID == generationID ? 1 : 0;
    return count;
}

bool Coordinator::hasRecords(const QUuid& generationID) const {
    return recordCount(generationID) > 0;
}

void Coordinator::discardRecords(const QUuid& generationID) {
    std::erase_if(m_acceptedCaptureReceipts,
                  [&](const auto& entry) { return entry.second.generationID == generationID; });
    for (auto it = m_requestRecords.begin(); it != m_requestRecords.end();) {
        if (it->second.generationID != generationID) {
            ++it;
            continue;
        }
        // A reset during a start meets waiting requests: they are answered rather than left waiting.
        if (it->second.continuation)
            it->second.continuation->resolve(Failed{it->first, AcquisitionFailure::cancelled});
        it = m_requestRecords.erase(it);
    }
}

Coordinator::Receipt Coordinator::holdReceipt(const Request& request, Disposition disposition) {
    const Receipt receipt{request.id, request.claim, m_generation->id, disposition};
    m_requestRecords[request.id] = RequestRecord{request, m_generation->id, disposition, nullptr, receipt};
    return receipt;
}

bool Coordinator::canAuthorizeStop(const Claim& claim, Disposition disposition) {
    return std::holds_alternative<PersistentClaim>(claim) || disposition == Disposition::created;
}

bool Coordinator::retainsUntilExternalStop() const {
    return m_generation && m_generation->externalPolicy == ExternalStopPolicy::retainUntilExternalStop;
}

void Coordinator::removeBinding(const Receipt& receipt) {
    const auto found = m_acceptedCaptureReceipts.find(receipt.requestID);
    if (found != m_acceptedCaptureReceipts.end() && found->second == receipt)
        m_acceptedCaptureReceipts.erase(found);
}

// MARK: - Acquisition

QCoro::Task<Coordinator::AcquisitionResult> Coordinator::acquire(Request request,
                                                                 CommonKit::CancellationToken token) {
    auto waiter = std::make_shared<CommonKit::Completion<AcquisitionResult>>();
    std::optional<AcquisitionResult> immediate = acquireNow(request, waiter);
    // A cancellation before this call returns withdraws the request on a later turn.
    QPointer<Coordinator> self(this);
    const QUuid requestID = request.id;
    const CommonKit::CancellationRegistration registration = token.onCancel([self, requestID] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, requestID] {
                if (self)
                    self->cancel(requestID);
            },
            Qt::QueuedConnection);
    });
    if (immediate)
        co_return *immediate;
    co_return co_await CommonKit::awaitCompletion(waiter);
}

std::optional<Coordinator::AcquisitionResult>
Coordinator::acquireNow(const Request& request,
                        const std::shared_ptr<CommonKit::Completion<AcquisitionResult>>& waiter) {
    normalizeStoppedActiveGeneration();
    if (auto duplicate = duplicateResult(request))
        return duplicate;
    if (claimHeldByAnother(request))
        return Failed{request.id, AcquisitionFailure::claimAlreadyHeld};
    if (m_generation) {
        switch (m_generation->state) {
        case GenerationState::quarantined:
            return Failed{request.id, AcquisitionFailure::quarantined};
        case GenerationState::active:
            return holdReceipt(request, Disposition::reused);
        case GenerationState::starting:
            m_requestRecords[request.id] =
                RequestRecord{request, m_generation->id, Disposition::joined, waiter, std::nullopt};
            return std::nullopt;
        }
    }
    const bool running = m_operations.isResidentRecorderActive();
    const QUuid generationID = m_operations.makeGenerationID();
    if (running) {
        m_generation = PhysicalGeneration{generationID,
                                          GenerationState::active,
                                          ExternalStopPolicy::retainUntilExternalStop,
                                          false,
                                          {},
                                          {}};
        return holdReceipt(request, Disposition::reused);
    }
    m_generation = PhysicalGeneration{generationID, GenerationState::starting, std::nullopt, false, {}, {}};
    m_requestRecords[request.id] =
        RequestRecord{request, generationID, Disposition::created, waiter, std::nullopt};
    startPhysicalGeneration(request);
    return std::nullopt;
}

Coordinator::AcquisitionResult Coordinator::adoptActiveRecorder(const Request& request,
                                                                ExternalStopPolicy stopPolicy) {
    normalizeStoppedActiveGeneration();
    if (auto duplicate = duplicateResult(request))
        return *duplicate;
    if (claimHeldByAnother(request))
        return Failed{request.id, AcquisitionFailure::claimAlreadyHeld};
    if (!m_operations.isResidentRecorderActive())
        return Failed{request.id, AcquisitionFailure::adoptionRequiresActiveRecorder};
    if (m_generation) {
        if (m_generation->state == GenerationState::starting)
            return Failed{request.id, AcquisitionFailure::physicalStartInFlight};
        if (m_generation->state == GenerationState::quarantined)
            return Failed{request.id, AcquisitionFailure::quarantined};
        return holdReceipt(request, Disposition::reused);
    }
    m_generation = PhysicalGeneration{
        m_operations.makeGenerationID(), GenerationState::active, stopPolicy, false, {}, {}};
    return holdReceipt(request, Disposition::reused);
}

void Coordinator::startPhysicalGeneration(const Request& initiatingRequest) {
    const QUuid generationID = m_generation->id;
    m_generation->startTask = CommonKit::launch(
        this, [this, initiatingRequest, generationID](CommonKit::CancellationToken) -> QCoro::Task<> {
            QPointer<Coordinator> self(this);
            bool succeeded = true;
            try {
                co_await m_operations.startResidentRecorder(initiatingRequest, generationID);
            } catch (...) {
                succeeded = false;
            }
            if (!self)
                co_return;
            if (succeeded)
                physicalStartCompleted(generationID);
            else
                physicalStartFailed(generationID);
        });
    m_generation->watchdogTask =
        CommonKit::launch(this, [this, generationID](CommonKit::CancellationToken token) -> QCoro::Task<> {
            QPointer<Coordinator> self(this);
            const bool reached = co_await m_operations.awaitWatchdogDeadline(m_watchdogNanoseconds, token);
            if (self && reached && !token.isCancelled())
                watchdogExpired(generationID);
        });
}

void Coordinator::finishQuarantine() {
    if (m_operations.isResidentRecorderActive())
        m_operations.stopResidentRecorder();
    discardRecords(m_generation->id);
    m_generation.reset();
}

bool Coordinator::physicalStartEndedWhileStarting(const QUuid& generationID) {
    if (!m_generation || m_generation->id != generationID)
        return false;
    m_generation->watchdogTask.cancel();
    switch (m_generation->state) {
    case GenerationState::active:
        return false;
    case GenerationState::quarantined:
        finishQuarantine();
        return false;
    case GenerationState::starting:
        return true;
    }
    return false;
}

void Coordinator::physicalStartCompleted(const QUuid& generationID) {
    if (!physicalStartEndedWhileStarting(generationID))
        return;
    if (m_operations.isResidentRecorderActive()) {
        m_generation->state = GenerationState::active;
        resolveAcquiredRequests(generationID);
        if (!hasRecords(generationID)) { // every requester withdrew during the start
            m_operations.stopResidentRecorder();
            m_generation.reset();
        }
        return;
    }
    resolvePendingRequests(generationID, AcquisitionFailure::startReturnedInactive);
    m_generation.reset();
}

void Coordinator::physicalStartFailed(const QUuid& generationID) {
    if (!physicalStartEndedWhileStarting(generationID))
        return;
    resolvePendingRequests(generationID, AcquisitionFailure::startFailed);
    m_generation.reset();
}

void Coordinator::watchdogExpired(const QUuid& generationID) {
    if (!m_generation || m_generation->id != generationID || m_generation->state != GenerationState::starting)
        return;
    m_generation->state = GenerationState::quarantined;
    m_generation->startTask.cancel();
    resolvePendingRequests(generationID, AcquisitionFailure::timedOut);
}

std::vector<QUuid> Coordinator::waitingRequests(const QUuid& generationID) const {
    std::vector<QUuid> waiting;
    for (const auto& [id, record] : m_requestRecords)
        if (record.generationID == generationID && record.continuation)
            waiting.push_back(id);
    return waiting;
}

void Coordinator::resolveAcquiredRequests(const QUuid& generationID) {
    for (const QUuid& id : waitingRequests(generationID)) {
        RequestRecord& record = m_requestRecords[id];
        const Receipt receipt{id, record.request.claim, generationID, record.disposition};
        auto continuation = std::exchange(record.continuation, nullptr);
        record.receipt = receipt;
        continuation->resolve(receipt);
    }
}

void Coordinator::resolvePendingRequests(const QUuid& generationID, AcquisitionFailure failure) {
    for (const QUuid& id : waitingRequests(generationID)) {
        auto continuation = m_requestRecords[id].continuation;
        m_requestRecords.erase(id);
        continuation->resolve(Failed{id, failure});
    }
}

// MARK: - Giving claims back

Coordinator::RelinquishOutcome Coordinator::remainingClaimOutcome(const QUuid& generationID,
                                                                  bool stopIfUnclaimed, bool mayStop) {
    if (!m_generation || m_generation->id != generationID)
        return RelinquishOutcome::staleReceipt;
    if (stopIfUnclaimed && mayStop && !retainsUntilExternalStop())
        m_generation->stopWhenUnclaimedRequested = true;
    if (hasRecords(generationID))
        return RelinquishOutcome::retainedByOtherClaims;
    if (m_generation->state == GenerationState::starting)
        return RelinquishOutcome::cancelledPending;
    if (m_generation->state == GenerationState::quarantined)
        return RelinquishOutcome::retainedByOtherClaims;
    if (retainsUntilExternalStop())
        return RelinquishOutcome::retainedExternalRecorder;
    if (!m_generation->stopWhenUnclaimedRequested)
        return RelinquishOutcome::retainedByReleasePolicy;
    const bool running = m_operations.isResidentRecorderActive();
    m_generation.reset();
    if (running) {
        m_operations.stopResidentRecorder();
        return RelinquishOutcome::stopped;
    }
    return RelinquishOutcome::alreadyStopped;
}

Coordinator::RelinquishOutcome Coordinator::cancel(const QUuid& requestID) {
    const auto found = m_requestRecords.find(requestID);
    if (found == m_requestRecords.end())
        return RelinquishOutcome::requestNotFound;
    RequestRecord record = std::move(found->second);
    m_requestRecords.erase(found);
    if (record.receipt)
        removeBinding(*record.receipt);
    if (record.continuation)
        record.continuation->resolve(Failed{requestID, AcquisitionFailure::cancelled});
    return remainingClaimOutcome(record.generationID, true,
                                 canAuthorizeStop(record.request.claim, record.disposition));
}

Coordinator::RelinquishOutcome Coordinator::release(const Receipt& receipt, bool stopIfUnclaimed) {
    const auto found = m_requestRecords.find(receipt.requestID);
    if (found == m_requestRecords.end() || found->second.receipt != receipt ||
        found->second.generationID != receipt.generationID)
        return RelinquishOutcome::staleReceipt;
    m_requestRecords.erase(found);
    removeBinding(receipt);
    return remainingClaimOutcome(receipt.generationID, stopIfUnclaimed,
                                 canAuthorizeStop(receipt.claim, receipt.disposition));
}

bool Coordinator::bindAcceptedCapture(const Receipt& receipt, const QUuid& sessionID) {
    if (receipt.requestID != sessionID)
        return false;
    const auto* launch = std::get_if<OwnedLaunch>(&receipt.claim);
    if (!launch || launch->sessionID != sessionID)
        return false;
    const auto record = m_requestRecords.find(receipt.requestID);
    if (record == m_requestRecords.end() || record->second.receipt != receipt)
        return false;
    const auto bound = m_acceptedCaptureReceipts.find(sessionID);
    if (bound != m_acceptedCaptureReceipts.end())
        return bound->second == receipt;
    m_acceptedCaptureReceipts.emplace(sessionID, receipt);
    return true;
}

Coordinator::RelinquishOutcome Coordinator::releaseAcceptedCapture(const QUuid& sessionID,
                                                                   bool stopIfUnclaimed) {
    const auto bound = m_acceptedCaptureReceipts.find(sessionID);
    if (bound == m_acceptedCaptureReceipts.end())
        return RelinquishOutcome::requestNotFound;
    const Receipt receipt = bound->second;
    m_acceptedCaptureReceipts.erase(bound);
    return release(receipt, stopIfUnclaimed);
}

Coordinator::FailedReplacementReleaseResult Coordinator::releaseAcceptedCaptureForFailedReplacement(
    const QUuid& failedSessionID, const QUuid& successorSessionID,
    const std::optional<Receipt>& successorReceipt, bool startupCancellationCommitted) {
    const auto bound = m_acceptedCaptureReceipts.find(failedSessionID);
    if (bound == m_acceptedCaptureReceipts.end())
        return {RelinquishOutcome::requestNotFound, false};
    const Receipt failed = bound->second;

    bool stopRequest =
        startupCancellationCommitted && failedSessionID != successorSessionID && successorReceipt;
    if (stopRequest) {
        const auto* launch = std::get_if<OwnedLaunch>(&successorReceipt->claim);
        stopRequest = successorReceipt->requestID == successorSessionID && launch &&
                      launch->sessionID == successorSessionID;
    }
    if (stopRequest)
        stopRequest = m_generation && m_generation->state == GenerationState::active &&
                      m_generation->id == failed.generationID &&
                      successorReceipt->generationID == m_generation->id;
    if (stopRequest) {
        const auto successor = m_requestRecords.find(successorReceipt->requestID);
        stopRequest = successor != m_requestRecords.end() && successor->second.receipt == successorReceipt &&
                      successor->second.generationID == m_generation->id;
    }
    if (stopRequest)
        stopRequest = canAuthorizeStop(failed.claim, failed.disposition) && !retainsUntilExternalStop();

    m_acceptedCaptureReceipts.erase(bound);
    const RelinquishOutcome outcome = release(failed, stopRequest);
    return {outcome, stopRequest && outcome != RelinquishOutcome::staleReceipt &&
                         outcome != RelinquishOutcome::requestNotFound};
}

Coordinator::StopResetOutcome Coordinator::resetAfterRecorderStopped(const QUuid& generationID) {
    if (!m_generation || m_generation->id != generationID)
        return StopResetOutcome::staleGeneration;
    if (m_operations.isResidentRecorderActive())
        return StopResetOutcome::recorderStillActive;
    m_generation->startTask.cancel();
    m_generation->watchdogTask.cancel();
    discardRecords(generationID);
    m_generation.reset();
    return StopResetOutcome::reset;
}

bool Coordinator::canCommitPhysicalStart(const QUuid& generationID) const {
    return m_generation && m_generation->id == generationID &&
           m_generation->state == GenerationState::starting && hasRecords(generationID);
}

Coordinator::Snapshot Coordinator::snapshot() const {
    if (!m_generation)
        return Idle{};
    const qint64 count = recordCount(m_generation->id);
    switch (m_generation->state) {
    case GenerationState::starting:
        return Starting{m_generation->id, count};
    case GenerationState::active:
        return Active{m_generation->id, count, m_generation->externalPolicy.has_value()};
    case GenerationState::quarantined:
        break;
    }
    return Quarantined{m_generation->id};
}

} // namespace TessimarCore
