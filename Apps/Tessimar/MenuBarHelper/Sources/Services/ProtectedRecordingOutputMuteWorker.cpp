#include "ProtectedRecordingOutputMuteWorker.h"

#include <CommonKit/EventLoopResume.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>

#include <QMetaObject>
#include <QThread>

#include <Models/RecordingOutputProtectionError.h>
#include <Services/OutputMuteRecoveryJournalError.h>
#include <Services/ThreadHop.h>
#include <mutex>
#include <variant>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory category{QStringLiteral("RecordingOutput")};

using Code = RecordingOutputProtectionError::Code;
using Phase = RecordingOutputMuteWorker::Phase;
using Entry = OutputMuteRecoveryJournal::Entry;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Reason = RecordingOutputTransientFailureReason;
using TessimarCore::RecordingOutputLookupResult;
using TessimarCore::RecordingOutputMuteCapability;

[[noreturn]] void fail(Code code) {
    throw RecordingOutputProtectionError(code);
}

RecordingOutputProtectionError transientError(Reason reason,
                                              std::optional<RecordingOutputRouteProfile> profile) {
    return RecordingOutputProtectionError(RecordingOutputTransientFailure{reason, profile});
}

bool isBluetooth(const RecordingOutputRouteKey& key) {
    return key.profile != RecordingOutputRouteProfile::standard;
}

QString statusName(RecordingOutputRecoveryStatus status) {
    switch (status) {
    case RecordingOutputRecoveryStatus::none:
        return QStringLiteral("none");
    case RecordingOutputRecoveryStatus::recoverable:
        return QStringLiteral("recoverable");
    case RecordingOutputRecoveryStatus::blockedEvidence:
        return QStringLiteral("blockedEvidence");
    case RecordingOutputRecoveryStatus::capacityBlocked:
        return QStringLiteral("capacityBlocked");
    }
    return {};
}

constexpr qsizetype journalCapacity = 32;

// Suspends a caller until the running restoration or acquisition ends; that one resumes it.
struct WaitInLine {
    QList<std::coroutine_handle<>>& waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiters.append(handle); }
    void await_resume() const noexcept {}
};

WaitInLine waitInLine(QList<std::coroutine_handle<>>& waiters) {
    return WaitInLine{waiters};
}

void resumeInOrder(QList<std::coroutine_handle<>>& waiters) {
    for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
        CommonKit::resumeOnNextTurn(waiter);
}

} // namespace

// Failures of one acquisition before anything was written: the caller may try again.
class ProtectedRecordingOutputMuteWorker::RouteAcquisitionError : public std::exception {
public:
    // Empty: the Bluetooth route is still switching profile.
    explicit RouteAcquisitionError(std::optional<RecordingOutputTransientFailure> failure)
        : failure(failure) {}
    RecordingOutputTransientFailure transientFailure() const {
        return failure.value_or(
            RecordingOutputTransientFailure{Reason::bluetoothProfileTransition, std::nullopt});
    }
    bool profileStillTransitioning() const { return !failure; }

    std::optional<RecordingOutputTransientFailure> failure;
};

// How callbacks on the output system's thread reach the worker: queued onto its thread while it exists.
struct ProtectedRecordingOutputMuteWorker::Inbox {
    std::mutex lock;
    ProtectedRecordingOutputMuteWorker* worker = nullptr;

    void post(std::function<void(ProtectedRecordingOutputMuteWorker&)> work) {
        const std::lock_guard guard(lock);
        if (!worker)
            return;
        ProtectedRecordingOutputMuteWorker* target = worker;
        QMetaObject::invokeMethod(
            target, [target, work = std::move(work)] { work(*target); }, Qt::QueuedConnection);
    }
};

ProtectedRecordingOutputMuteWorker::ProtectedRecordingOutputMuteWorker(Dependencies dependencies)
    : m_system(std::move(dependencies.system))
    , m_journal(std::move(dependencies.journal))
    , m_timing(std::move(dependencies.timing))
    , m_clock(dependencies.clock ? std::move(dependencies.clock) : RecordingOutputClock::continuous())
    , m_inbox(std::make_shared<Inbox>()) {
    m_inbox->worker = this;
}

// Work still suspended (a settlement's pause, a route drain) is left as it is: waking it now would resume
// it into a worker that is gone. The default worker's thread stops with it, so none of it runs again.
ProtectedRecordingOutputMuteWorker::~ProtectedRecordingOutputMuteWorker() {
    const std::lock_guard guard(m_inbox->lock);
    m_inbox->worker = nullptr;
}

std::shared_ptr<ProtectedRecordingOutputMuteWorker> ProtectedRecordingOutputMuteWorker::makeDefault() {
    std::shared_ptr<OutputMuteRecoveryJournal> journal;
    try {
        journal = std::make_shared<OutputMuteRecoveryJournal>(OutputMuteRecoveryJournal::defaultDirectory());
    } catch (const std::exception&) {
        // Without a journal nothing is muted; the operations that need it say so.
    }
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("RecordingOutputMute"));
    auto* worker = new ProtectedRecordingOutputMuteWorker(
        {std::make_shared<TessimarCore::PulseRecordingOutputSystem>(
             TessimarCore::PulseAudioConnection::shared()),
         std::move(journal), RecordingOutputTiming{}, RecordingOutputClock::continuous()});
    worker->moveToThread(thread);
    thread->start();
    // Deleted on its own thread, which then ends; the last owner is on another thread (the session's).
    return std::shared_ptr<ProtectedRecordingOutputMuteWorker>(
        worker, [thread](ProtectedRecordingOutputMuteWorker* w) {
            QMetaObject::invokeMethod(
                w, [w] { delete w; }, Qt::BlockingQueuedConnection);
            thread->quit();
            thread->wait();
            delete thread;
        });
}

template <typename T>
QCoro::Task<T> ProtectedRecordingOutputMuteWorker::onWorker(std::function<QCoro::Task<T>()> body) {
    QObject caller;
    co_await resumeOn(this);
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::variant<std::monostate, Value, std::exception_ptr> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body();
            outcome.template emplace<1>();
        } else {
            outcome.template emplace<1>(co_await body());
        }
    } catch (...) {
        outcome.template emplace<2>(std::current_exception());
    }
    co_await resumeOn(&caller);
    if (auto* error = std::get_if<2>(&outcome))
        std::rethrow_exception(*error);
    if constexpr (!std::is_void_v<T>)
        co_return std::get<1>(std::move(outcome));
}

// MARK: time

RecordingOutputClock::Instant ProtectedRecordingOutputMuteWorker::now() const {
    return m_clock->now();
}

void ProtectedRecordingOutputMuteWorker::throwIfShutDown() const {
    m_shutdown.token().throwIfCancelled();
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::nap(Instant deadline) {
    try {
        co_await m_clock->sleepUntil(deadline, m_shutdown.token());
    } catch (const CommonKit::CancelledError&) {
    }
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::sleepForPoll(Instant deadline,
                                                               RecordingOutputTiming::Duration interval) {
    const Instant current = now();
    if (current < deadline)
        co_await nap(std::min<Instant>(deadline, current + interval));
}

// MARK: protected start

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedRecordingOutputMuteWorker::prepare(RecordingOutputProtectionRequest request) {
    return onWorker<RecordingBluetoothOutputContext>([this, request] { return prepareOnWorker(request); });
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedRecordingOutputMuteWorker::prepareOnWorker(RecordingOutputProtectionRequest request) {
    throwIfShutDown();
    bool transferPermitted = false;
    if (request.enabled) {
        if (m_unresolvedRecovery && !m_operation) {
            co_await applyRecoveryAttemptResultOnWorker((co_await performRecoverJournalEntries()).result);
            throwIfShutDown();
            if (m_recoveryEvidenceBlocked || hasVisibleUnresolvedRecoveryObligation())
                fail(Code::recoveryBlocked);
        }
        if (m_operation)
            transferPermitted = restoringOperationCanTransfer(*m_operation);
    }
    if (m_operation && m_operation->phase == Phase::restoring && !transferPermitted) {
        co_await restoreCurrentOperation(QStringLiteral("successor_wait"));
        throwIfShutDown();
        if (request.enabled &&
            (m_operation || m_recoveryEvidenceBlocked || hasVisibleUnresolvedRecoveryObligation()))
            fail(Code::recoveryBlocked);
    }
    if (!request.enabled)
        co_return co_await prepareUnprotected(request, std::nullopt);

    if (m_operation) {
        if (const std::optional<Device> device = m_system->defaultOutput()) {
            const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(*device);
            if (key && key->profile == RecordingOutputRouteProfile::standard &&
                m_system->muteCapability(*device) == RecordingOutputMuteCapability::unsupported)
                co_return co_await prepareUnprotected(request, *device);
        }
    }
    if (!m_operation)
        co_return co_await prepareFresh(request);

    // A predecessor still winding down: take its mute over instead of unmuting and muting again.
    bool restoringTakeover = false;
    if (m_operation->phase == Phase::settling)
        cancelSettlementTask();
    else if (m_operation->phase == Phase::restoring && transferPermitted)
        restoringTakeover = true;
    else
        fail(Code::captureStillActive);

    bool holds = !m_operation->manualOverrideObserved;
    for (const Operation::OwnedOutput& output : m_operation->owned)
        holds = holds && ownedOutputHolds(output, restoringTakeover);
    if (!holds) {
        co_await restoreCurrentOperation(QStringLiteral("manual_override_before_transfer"));
        throwIfShutDown();
        if (m_operation || m_unresolvedRecovery)
            fail(Code::recoveryBlocked);
        co_return co_await prepareFresh(request);
    }
    throwIfShutDown();
    Operation successor = *m_operation;
    std::exception_ptr failure;
    try {
        transfer(successor, request, restoringTakeover);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await restoreCurrentOperation(QStringLiteral("transfer_failure"));
        std::rethrow_exception(failure);
    }
    m_operation = std::move(successor);
    const Instant deadline = now() + m_timing.initialProtectionDeadline;
    co_await publishRecoveryStatus();
    co_return co_await transferBarrier(request, deadline);
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedRecordingOutputMuteWorker::transferBarrier(const RecordingOutputProtectionRequest& request,
                                                    Instant deadline) {
    const QUuid id = request.operationID;
    std::exception_ptr failure;
    try {
        if (!m_operation || m_operation->id != id || m_operation->phase != Phase::preparing ||
            m_stopRequestedOperationIDs.contains(id))
            fail(Code::captureStillActive);
        co_await completeProtectionBarrier(id, Phase::preparing, deadline);
        if (!m_operation || m_operation->id != id || m_operation->phase != Phase::preparing)
            fail(Code::captureStillActive);
        if (m_stopRequestedOperationIDs.remove(id))
            fail(Code::captureStillActive);
        bool holds = !m_operation->manualOverrideObserved;
        for (const Operation::OwnedOutput& output : m_operation->owned)
            holds = holds && ownedOutputHolds(output, false);
        if (!holds)
            fail(Code::muteBarrierFailed);
        m_operation->phase = Phase::prepared;
        co_return currentBluetoothOutputContext();
    } catch (...) {
        failure = std::current_exception();
    }
    logInitialProtectionFailure(failure, id);
    co_await restoreCurrentOperation(QStringLiteral("transfer_barrier_failure"));
    std::rethrow_exception(failure);
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedRecordingOutputMuteWorker::prepareFresh(const RecordingOutputProtectionRequest& request) {
    throwIfShutDown();
    const QUuid id = request.operationID;
    const Instant deadline = now() + m_timing.initialProtectionDeadline;
    auto gate = std::make_shared<RouteChangeGate>();
    auto evidence = std::make_shared<RouteEventEvidence>();
    const Operation::Listener listener =
        m_system->listenForDefaultOutputChange(routeChangeCallback(evidence, gate, id));
    if (!listener)
        fail(Code::muteBarrierFailed);

    std::optional<Device> device;
    std::exception_ptr failure;
    try {
        device = co_await waitForInitialDefaultOutput(deadline);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        listener->cancel();
        logInitialProtectionFailure(failure, id);
        std::rethrow_exception(failure);
    }
    const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(*device);
    if (key && key->profile == RecordingOutputRouteProfile::standard &&
        m_system->muteCapability(*device) == RecordingOutputMuteCapability::unsupported) {
        listener->cancel();
        co_return co_await prepareUnprotected(request, *device);
    }

    Operation operation;
    operation.id = id;
    operation.protectsOutput = true;
    operation.inputTransport = request.inputTransport;
    operation.phase = Phase::preparing;
    operation.preCaptureOutputUID = device->uid;
    operation.preCaptureSignature = device->signature;
    operation.defaultListener = listener;
    operation.defaultRouteGate = gate;
    operation.routeEventEvidence = evidence;
    m_operation = std::move(operation);

    try {
        co_await completeProtectionBarrier(id, Phase::preparing, deadline);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && m_stopRequestedOperationIDs.remove(id))
        failure = std::make_exception_ptr(RecordingOutputProtectionError(Code::captureStillActive));
    if (failure) {
        logInitialProtectionFailure(failure, id);
        co_await restoreCurrentOperation(QStringLiteral("initial_barrier_failure"));
        std::rethrow_exception(failure);
    }
    if (m_operation)
        m_operation->phase = Phase::prepared;
    co_return currentBluetoothOutputContext();
}

QCoro::Task<TessimarCore::RecordingOutputDevice>
ProtectedRecordingOutputMuteWorker::waitForInitialDefaultOutput(Instant deadline) {
    while (now() < deadline) {
        throwIfShutDown();
        if (std::optional<Device> device = m_system->defaultOutput())
            co_return *device;
        co_await sleepForProtectionRetry(std::nullopt, Phase::preparing, deadline);
    }
    throw transientError(Reason::defaultOutputUnavailable, std::nullopt);
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedRecordingOutputMuteWorker::prepareUnprotected(const RecordingOutputProtectionRequest& request,
                                                       std::optional<Device> unsupportedOutput) {
    if (m_operation) {
        if (m_operation->phase != Phase::settling)
            fail(Code::captureStillActive);
        cancelSettlementTask();
        co_await restoreCurrentOperation(QStringLiteral("unprotected_restart"));
        throwIfShutDown();
    }
    Operation operation;
    operation.id = request.operationID;
    operation.protectsOutput = false;
    operation.inputTransport = request.inputTransport;
    operation.phase = Phase::prepared;
    if (unsupportedOutput) {
        if (!isUnsupportedStandardOutputCurrent(*unsupportedOutput))
            fail(Code::muteBarrierFailed);
        CommonKit::logInfo(
            QStringLiteral("Output mute protection skipped: reason=unsupported_standard_output"), category);
        throwIfShutDown();
        operation.unsupportedProtectionOutput = unsupportedOutput;
        operation.preCaptureOutputUID = unsupportedOutput->uid;
        operation.preCaptureSignature = unsupportedOutput->signature;
        m_operation = std::move(operation);
        co_return RecordingBluetoothOutputContext::absent();
    }
    // Nothing is muted on this path, so a missing output does not stop the recording: it is tracked
    // with an empty UID and an unknown signature, which no later step reads.
    const std::optional<Device> device = m_system->defaultOutput();
    throwIfShutDown();
    if (device) {
        operation.preCaptureOutputUID = device->uid;
        operation.preCaptureSignature = device->signature;
    }
    m_operation = std::move(operation);
    co_return device ? currentBluetoothOutputContext() : RecordingBluetoothOutputContext::unknown();
}

bool ProtectedRecordingOutputMuteWorker::ownedOutputHolds(const Operation::OwnedOutput& output,
                                                          bool compareSignature) {
    const RecordingOutputLookupResult found = m_system->lookupOutput(output.routeKey.outputUID);
    if (found.kind != RecordingOutputLookupResult::Kind::present || !found.device)
        return true;
    const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(*found.device);
    if (!key || *key != output.routeKey)
        return true;
    if (compareSignature && found.device->signature != output.device.signature)
        return false;
    return m_system->readMute(*found.device) == std::optional<bool>(true);
}

// MARK: protection barrier

QCoro::Task<> ProtectedRecordingOutputMuteWorker::completeProtectionBarrier(QUuid operationID, Phase phase,
                                                                            Instant deadline) {
    std::optional<RecordingOutputTransientFailure> lastFailure;
    for (;;) {
        if (now() >= deadline) {
            if (lastFailure)
                throw RecordingOutputProtectionError(*lastFailure);
            fail(Code::muteBarrierFailed);
        }
        validateProtectionRetry(operationID, phase);
        bool acquired = false;
        try {
            co_await acquireCurrentDefault(operationID, deadline);
            acquired = true;
        } catch (const RouteAcquisitionError& error) {
            lastFailure = error.transientFailure();
        }
        co_await sleepForProtectionRetry(operationID, phase, deadline);
        if (!acquired)
            continue;
        lastFailure.reset();
        const auto quiet = [this] {
            return m_operation && m_operation->defaultRouteGate && !m_operation->defaultRouteGate->isActive();
        };
        if (m_reconcileInFlight != 0 || !quiet())
            continue;
        // Quiet for one poll: a second acquisition confirms the route did not move meanwhile.
        try {
            co_await acquireCurrentDefault(operationID, deadline);
        } catch (const RouteAcquisitionError& error) {
            lastFailure = error.transientFailure();
            continue;
        }
        if (quiet())
            co_return;
    }
}

void ProtectedRecordingOutputMuteWorker::validateProtectionRetry(const QUuid& operationID,
                                                                 Phase phase) const {
    throwIfShutDown();
    if (!m_operation || m_operation->id != operationID || m_operation->phase != phase ||
        m_stopRequestedOperationIDs.contains(operationID))
        fail(Code::captureStillActive);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::sleepForProtectionRetry(std::optional<QUuid> operationID,
                                                                          Phase phase, Instant deadline) {
    const auto validate = [&] {
        if (operationID)
            validateProtectionRetry(*operationID, phase);
        else
            throwIfShutDown();
    };
    validate();
    const Instant current = now();
    if (current >= deadline)
        co_return;
    co_await m_clock->sleepUntil(std::min<Instant>(deadline, current + m_timing.barrierPoll),
                                 m_shutdown.token());
    validate();
}

void ProtectedRecordingOutputMuteWorker::logInitialProtectionFailure(std::exception_ptr error,
                                                                     const QUuid& operationID) {
    QString code = QStringLiteral("system_error");
    std::optional<RecordingOutputTransientFailure> failure;
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::CancelledError&) {
        return;
    } catch (const RecordingOutputProtectionError& protection) {
        switch (protection.code()) {
        case Code::captureStillActive:
            return;
        case Code::outputRouteTemporarilyUnavailable:
            failure = protection.transientFailure();
            code = failure ? transientFailureReasonName(failure->reason) : QStringLiteral("system_error");
            break;
        case Code::recoveryBlocked:
            code = QStringLiteral("recovery_blocked");
            break;
        case Code::noDefaultOutput:
            code = QStringLiteral("no_default_output");
            break;
        case Code::outputCannotBeMuted:
            code = QStringLiteral("output_cannot_be_muted");
            break;
        case Code::outputRouteUnclassified:
            code = QStringLiteral("output_route_unclassified");
            break;
        case Code::muteBarrierFailed:
            code = QStringLiteral("mute_barrier_failed");
            break;
        }
    } catch (...) {
    }
    QString profile = QStringLiteral("unclassified");
    if (failure && failure->routeProfile) {
        profile = routeProfileName(*failure->routeProfile);
    } else if (const std::optional<Device> device = m_system->defaultOutput()) {
        if (const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(*device))
            profile = routeProfileName(key->profile);
    }
    QString capability = QStringLiteral("not_observed");
    if (failure && failure->reason == Reason::bluetoothMuteUnsupported)
        capability = QStringLiteral("unsupported");
    else if (failure && failure->reason == Reason::muteCapabilityUnknown)
        capability = QStringLiteral("unknown");
    const QString muteRead = failure && failure->reason == Reason::initialMuteReadUnavailable
                                 ? QStringLiteral("unavailable")
                                 : QStringLiteral("not_observed");
    QString muteWrite = QStringLiteral("not_attempted");
    if (m_operation && m_operation->id == operationID) {
        if (m_operation->muteWriteReportedSuccess)
            muteWrite = *m_operation->muteWriteReportedSuccess ? QStringLiteral("reported_success")
                                                               : QStringLiteral("reported_failure");
        else if (m_operation->muteWriteAttempted)
            muteWrite = QStringLiteral("result_unknown");
    }
    CommonKit::logError(QStringLiteral("Output mute protection failed: stage=initial_barrier code=%1 "
                                       "route_profile=%2 capability=%3 mute_read=%4 mute_write=%5")
                            .arg(code, profile, capability, muteRead, muteWrite),
                        category);
}

// MARK: acquiring the default output

QCoro::Task<> ProtectedRecordingOutputMuteWorker::acquireCurrentDefault(QUuid operationID, Instant deadline) {
    // One at a time: a second acquisition of the same route during the first one's pause would find the
    // output muted by the first and take it for muted by the user, and leave it muted afterwards.
    while (m_acquisitionInFlight)
        co_await waitInLine(m_acquisitionWaiters);
    m_acquisitionInFlight = true;
    struct InLine {
        ProtectedRecordingOutputMuteWorker* worker;
        ~InLine() {
            worker->m_acquisitionInFlight = false;
            resumeInOrder(worker->m_acquisitionWaiters);
        }
    } inLine{this};
    co_await acquireCurrentDefaultInLine(operationID, deadline);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::acquireCurrentDefaultInLine(QUuid operationID,
                                                                              Instant deadline) {
    if (!m_operation || m_operation->id != operationID || m_operation->manualOverrideObserved)
        co_return;
    if (m_operation->acquisitionFailureObserved)
        fail(Code::recoveryBlocked);
    if (now() >= deadline)
        fail(Code::muteBarrierFailed);

    const std::optional<Device> device = m_system->defaultOutput();
    if (!device)
        throw RouteAcquisitionError(
            RecordingOutputTransientFailure{Reason::defaultOutputUnavailable, std::nullopt});
    const std::optional<RecordingOutputRouteKey> found = RecordingOutputRouteKey::classify(*device);
    if (!found)
        throw RouteAcquisitionError(
            RecordingOutputTransientFailure{Reason::outputRouteUnclassified, std::nullopt});
    const RecordingOutputRouteKey key = *found;
    const auto transient = [&key](Reason reason) {
        return RouteAcquisitionError(RecordingOutputTransientFailure{reason, key.profile});
    };

    // The same Bluetooth device switching profile: a mute callback then means the switch is under way.
    bool transition = false;
    const std::optional<RecordingOutputRouteKey> preCaptureKey = RecordingOutputRouteKey::classify(
        Device{device->id, m_operation->preCaptureOutputUID, m_operation->preCaptureSignature});
    if (preCaptureKey && preCaptureKey->outputUID == key.outputUID && preCaptureKey->profile != key.profile &&
        isBluetooth(*preCaptureKey) && isBluetooth(key))
        transition = true;
    if (isBluetooth(key))
        for (const Operation::OwnedOutput& output : m_operation->owned)
            if (output.routeKey.outputUID == key.outputUID && output.routeKey.profile != key.profile &&
                isBluetooth(output.routeKey))
                transition = true;

    // Another operation's obligation for the same route.
    if (!m_journal)
        fail(Code::recoveryBlocked);
    OutputMuteRecoveryJournal::Snapshot snapshot;
    try {
        snapshot = m_journal->load();
    } catch (const std::exception&) {
        fail(Code::recoveryBlocked);
    }
    std::optional<Entry> foreign;
    for (const Entry& entry : std::as_const(snapshot.entries))
        if (entry.outputUID == key.outputUID && entry.routeProfile == key.profile &&
            entry.operationID != operationID) {
            foreign = entry;
            break;
        }
    bool replacing = false;
    if (foreign) {
        const auto mutedNow = [&] { return m_system->readMute(*device); };
        if (foreign->phase == JournalPhase::prepared) {
            co_await settleForeignObligation(key, operationID);
            if (isBluetooth(key) && mutedNow() == std::optional<bool>(false))
                replacing = true;
            else
                co_await settleForeignObligation(key, operationID);
        } else if (!isBluetooth(key)) {
            co_await settleForeignObligation(key, operationID);
        } else if (!foreign->originalMuted && mutedNow() == std::optional<bool>(true)) {
            co_await adoptMutedBluetoothObligation(*foreign, key, *device, operationID, transition);
            co_return;
        } else if (mutedNow() == std::optional<bool>(false)) {
            replacing = true;
        } else {
            co_await settleForeignObligation(key, operationID);
        }
        if (!m_operation || m_operation->id != operationID)
            fail(Code::captureStillActive);
    }

    // Routes that need no new mute.
    if (Operation::OwnedOutput* owned = m_operation->findOwned(key)) {
        owned->device = *device;
        if (m_system->readMute(*device) == std::optional<bool>(true))
            co_return;
        fail(Code::muteBarrierFailed);
    }
    if (m_operation->preexistingMutedRoutes.contains(key))
        co_return;

    switch (m_system->muteCapability(*device)) {
    case RecordingOutputMuteCapability::supported:
        break;
    case RecordingOutputMuteCapability::unsupported:
        if (!isBluetooth(key))
            fail(Code::outputCannotBeMuted);
        throw transient(Reason::bluetoothMuteUnsupported);
    case RecordingOutputMuteCapability::unknown:
        throw transient(Reason::muteCapabilityUnknown);
    }

    auto writeEvidence = std::make_shared<CallbackEvidence>();
    const std::shared_ptr<RouteEventEvidence> evidence = m_operation->routeEventEvidence;
    auto gate = std::make_shared<RouteChangeGate>();
    const Operation::Listener muteListener =
        m_system->listenForMuteChange(*device, muteCallback(writeEvidence, evidence, gate, operationID, key));
    if (!muteListener)
        throw transient(Reason::muteListenerUnavailable);
    const Operation::Listener topologyListener =
        m_system->listenForOutputTopologyChange(*device, routeChangeCallback(evidence, gate, operationID));
    if (!topologyListener) {
        muteListener->cancel();
        throw transient(Reason::outputTopologyListenerUnavailable);
    }
    const auto cancelListeners = [&] {
        muteListener->cancel();
        topologyListener->cancel();
    };

    std::exception_ptr failure;
    try {
        co_await m_clock->sleepUntil(now() + m_timing.barrierPoll, m_shutdown.token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        cancelListeners();
        std::rethrow_exception(failure);
    }
    if (!m_operation || m_operation->id != operationID || m_stopRequestedOperationIDs.contains(operationID)) {
        cancelListeners();
        fail(Code::captureStillActive);
    }
    if (m_operation->acquisitionFailureObserved) {
        cancelListeners();
        fail(Code::recoveryBlocked);
    }
    const std::optional<bool> initialMuted = m_system->readMute(*device);
    if (!initialMuted) {
        cancelListeners();
        throw transient(Reason::initialMuteReadUnavailable);
    }
    if (transition && writeEvidence->wasObserved()) {
        cancelListeners();
        throw RouteAcquisitionError(std::nullopt);
    }
    const auto recordPreexisting = [&] {
        m_operation->preexistingMutedRoutes.insert(key);
        m_operation->storeOwned({key, *device, true, Entry::now(), muteListener, topologyListener});
    };
    if (*initialMuted) {
        recordPreexisting();
        co_return;
    }
    if (writeEvidence->wasObserved()) {
        m_operation->manualOverrideObserved = true;
        cancelListeners();
        co_return;
    }

    // Journal before mutation.
    Entry entry;
    entry.operationID = operationID;
    entry.outputUID = key.outputUID;
    entry.routeProfile = key.profile;
    entry.originalMuted = false;
    entry.phase = replacing ? JournalPhase::mutationStarted : JournalPhase::prepared;
    entry.acquiredAt = Entry::now();
    const auto undoEntry = [&] {
        try {
            if (replacing)
                m_journal->upsert(*foreign);
            else
                m_journal->remove(key.outputUID, key.profile);
            return true;
        } catch (const std::exception&) {
            m_unresolvedRecovery = true;
            return false;
        }
    };
    const auto journalOrBlock = [&] {
        try {
            m_journal->upsert(entry);
        } catch (const std::exception&) {
            undoEntry();
            cancelListeners();
            fail(Code::recoveryBlocked);
        }
    };
    journalOrBlock();
    if (!replacing) {
        entry.phase = JournalPhase::mutationStarted;
        journalOrBlock();
    }

    const std::optional<bool> preWriteMuted = m_system->readMute(*device);
    const bool marked = writeEvidence->wasObserved();
    if (!preWriteMuted) {
        undoEntry();
        cancelListeners();
        fail(Code::outputCannotBeMuted);
    }
    if (transition && marked) {
        try {
            if (replacing)
                m_journal->upsert(*foreign);
            else
                m_journal->remove(key.outputUID, key.profile);
        } catch (const std::exception&) {
            m_unresolvedRecovery = true;
            if (!replacing)
                m_operation->acquisitionFailureObserved = true;
            cancelListeners();
            fail(Code::recoveryBlocked);
        }
        cancelListeners();
        throw RouteAcquisitionError(std::nullopt);
    }
    if (*preWriteMuted || marked) {
        if (!undoEntry()) {
            cancelListeners();
            fail(Code::recoveryBlocked);
        }
        if (*preWriteMuted) {
            recordPreexisting();
            co_return;
        }
        m_operation->manualOverrideObserved = true;
        cancelListeners();
        co_return;
    }

    m_operation->muteWriteAttempted = true;
    const bool reportedSuccess = m_system->writeMute(true, *device);
    m_operation->muteWriteReportedSuccess = reportedSuccess;
    const bool confirmed = co_await awaitMuteState(true, *device, writeEvidence,
                                                   std::min(now() + m_timing.muteCallbackDeadline, deadline));
    if (!m_operation || m_operation->id != operationID || m_stopRequestedOperationIDs.contains(operationID)) {
        co_await rollBackMute(entry, key, *device, writeEvidence, deadline);
        cancelListeners();
        fail(Code::captureStillActive);
    }
    if (reportedSuccess && confirmed) {
        m_operation->storeOwned({key, *device, false, entry.acquiredAt, muteListener, topologyListener});
        entry.phase = JournalPhase::owned;
        try {
            m_journal->upsert(entry);
        } catch (const std::exception&) {
            CommonKit::logWarning(
                QStringLiteral("Output ownership phase update failed; retaining mutation intent"), category);
        }
        co_return;
    }
    co_await rollBackMute(entry, key, *device, writeEvidence, deadline);
    cancelListeners();
    fail(Code::muteBarrierFailed);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::settleForeignObligation(RecordingOutputRouteKey key,
                                                                          QUuid operationID) {
    co_await performRecoverJournalEntries();
    if (hasJournalObligation(key, operationID))
        fail(Code::recoveryBlocked);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::rollBackMute(Entry entry, RecordingOutputRouteKey key,
                                                               Device device,
                                                               std::shared_ptr<CallbackEvidence> evidence,
                                                               Instant deadline) {
    entry.phase = JournalPhase::recoveryRequired;
    try {
        m_journal->upsert(entry);
    } catch (const std::exception&) {
        // The entry stays in mutationStarted, which recovery treats the same way.
    }
    evidence->clear();
    m_system->writeMute(false, device);
    if (!co_await awaitMuteState(false, device, evidence, deadline) ||
        !completeRestoredActivation(key, entry))
        m_unresolvedRecovery = true;
}

QCoro::Task<bool> ProtectedRecordingOutputMuteWorker::awaitMuteState(
    bool muted, Device device, std::shared_ptr<CallbackEvidence> evidence, Instant deadline) {
    for (;;) {
        if (now() >= deadline || m_shutdown.isCancelled())
            co_return false;
        if (evidence->wasObserved() && m_system->readMute(device) == std::optional<bool>(muted))
            co_return true;
        co_await nap(now() + m_timing.barrierPoll);
    }
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::adoptMutedBluetoothObligation(
    Entry adopted, RecordingOutputRouteKey key, Device device, QUuid operationID, bool transition) {
    auto writeEvidence = std::make_shared<CallbackEvidence>();
    const std::shared_ptr<RouteEventEvidence> evidence =
        m_operation ? m_operation->routeEventEvidence : nullptr;
    auto gate = std::make_shared<RouteChangeGate>();
    const Operation::Listener muteListener =
        m_system->listenForMuteChange(device, muteCallback(writeEvidence, evidence, gate, operationID, key));
    if (!muteListener)
        fail(Code::muteBarrierFailed);
    const Operation::Listener topologyListener =
        m_system->listenForOutputTopologyChange(device, routeChangeCallback(evidence, gate, operationID));
    if (!topologyListener) {
        muteListener->cancel();
        fail(Code::muteBarrierFailed);
    }
    const auto cancelListeners = [&] {
        muteListener->cancel();
        topologyListener->cancel();
    };
    co_await nap(now() + m_timing.barrierPoll);

    std::optional<Device> current;
    if (m_operation && m_operation->id == operationID && !m_stopRequestedOperationIDs.contains(operationID)) {
        const RecordingOutputLookupResult found = m_system->lookupOutput(key.outputUID);
        if (found.kind == RecordingOutputLookupResult::Kind::present && found.device &&
            RecordingOutputRouteKey::classify(*found.device) == std::optional(key) &&
            m_system->readMute(*found.device) == std::optional<bool>(true))
            current = found.device;
    }
    if (!current) {
        cancelListeners();
        fail(Code::muteBarrierFailed);
    }
    if (writeEvidence->wasObserved()) {
        cancelListeners();
        if (transition)
            throw RouteAcquisitionError(std::nullopt);
        fail(Code::muteBarrierFailed);
    }
    Entry entry = adopted;
    entry.operationID = operationID;
    entry.outputUID = key.outputUID;
    entry.routeProfile = key.profile;
    entry.phase = JournalPhase::owned;
    try {
        if (!m_journal)
            fail(Code::recoveryBlocked);
        m_journal->upsert(entry);
    } catch (const std::exception&) {
        cancelListeners();
        fail(Code::recoveryBlocked);
    }
    m_operation->storeOwned(
        {key, *current, adopted.originalMuted, adopted.acquiredAt, muteListener, topologyListener});
}

// MARK: capture

QCoro::Task<> ProtectedRecordingOutputMuteWorker::completePostStartBarrier(QUuid operationID) {
    return onWorker<void>([this, operationID] { return completePostStartBarrierOnWorker(operationID); });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::completePostStartBarrierOnWorker(QUuid operationID) {
    if (!m_operation || m_operation->id != operationID || m_operation->phase != Phase::prepared)
        fail(Code::captureStillActive);
    const Instant deadline = now() + m_timing.postStartProtectionDeadline;
    if (m_operation->protectsOutput) {
        if (m_operation->manualOverrideObserved) {
            co_await restoreCurrentOperation(QStringLiteral("manual_override_before_post_start"));
            co_return;
        }
        std::exception_ptr failure;
        try {
            co_await completeProtectionBarrier(operationID, Phase::prepared, deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The user taking the output back meanwhile is not a failure: the recording goes on unprotected.
            if (co_await waitForPostStartManualOverride(
                    operationID, std::min(now() + m_timing.muteCallbackDeadline, deadline)))
                co_return;
            std::rethrow_exception(failure);
        }
        if (m_postStartManualOverrideOperationIDs.remove(operationID))
            co_return;
        if (!m_operation || m_operation->id != operationID || m_operation->phase != Phase::prepared ||
            m_operation->manualOverrideObserved)
            fail(Code::muteBarrierFailed);
        for (const Operation::OwnedOutput& output : m_operation->owned) {
            const RecordingOutputLookupResult found = m_system->lookupOutput(output.routeKey.outputUID);
            if (found.kind != RecordingOutputLookupResult::Kind::present || !found.device ||
                found.device->id == 0)
                continue;
            if (RecordingOutputRouteKey::classify(*found.device) != std::optional(output.routeKey))
                continue;
            if (m_system->readMute(*found.device) != std::optional<bool>(true))
                fail(Code::muteBarrierFailed);
        }
        if (m_stopRequestedOperationIDs.contains(operationID))
            fail(Code::muteBarrierFailed);
        co_return;
    }

    const auto unsupportedStillCurrent = [this] {
        if (m_operation && m_operation->unsupportedProtectionOutput &&
            !isUnsupportedStandardOutputCurrent(*m_operation->unsupportedProtectionOutput))
            fail(Code::muteBarrierFailed);
    };
    unsupportedStillCurrent();
    if (!m_operation || m_operation->id != operationID || m_operation->phase != Phase::prepared ||
        m_stopRequestedOperationIDs.contains(operationID))
        fail(Code::captureStillActive);
    const std::optional<Operation> unprotected = m_operation;
    if (const std::optional<Device> device = m_system->defaultOutput()) {
        if (RecordingOutputRouteKey::classify(*device)) {
            const RecoveryPass pass = co_await performRecoverJournalEntries();
            if (pass.result != RecordingOutputRecoveryAttemptResult::evidenceBlocked && m_journal)
                for (const Entry& entry : m_journal->load().entries)
                    if (journalEntryRequiresImmediateRecovery(entry, *device))
                        fail(Code::recoveryBlocked);
        } else if (m_journal) {
            for (const Entry& entry : m_journal->load().entries)
                if (entry.outputUID == device->uid && entry.routeProfile &&
                    entry.phase != JournalPhase::prepared)
                    fail(Code::recoveryBlocked);
        }
    }
    if (unprotected->unsupportedProtectionOutput &&
        !isUnsupportedStandardOutputCurrent(*unprotected->unsupportedProtectionOutput))
        fail(Code::muteBarrierFailed);
}

void ProtectedRecordingOutputMuteWorker::captureDidStart(const QUuid& operationID) {
    const auto start = [this, operationID] {
        if (m_operation && m_operation->id == operationID && m_operation->phase == Phase::prepared)
            m_operation->phase = Phase::capturing;
    };
    if (thread() == QThread::currentThread())
        start();
    else
        QMetaObject::invokeMethod(this, start, Qt::QueuedConnection);
}

bool ProtectedRecordingOutputMuteWorker::captureStopIsUnknown(const QUuid& operationID) const {
    const auto unknown = [this, operationID] {
        return m_operation && m_operation->id == operationID &&
               (m_operation->phase == Phase::prepared || m_operation->phase == Phase::capturing);
    };
    if (thread() == QThread::currentThread())
        return unknown();
    bool answer = false;
    QMetaObject::invokeMethod(
        const_cast<ProtectedRecordingOutputMuteWorker*>(this), [&answer, unknown] { answer = unknown(); },
        Qt::BlockingQueuedConnection);
    return answer;
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::captureDidStop(QUuid operationID) {
    return onWorker<void>([this, operationID] { return captureDidStopOnWorker(operationID); });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::captureDidStopOnWorker(QUuid operationID) {
    const auto drainComplete = [this, operationID] {
        if (onCaptureStopDrainComplete)
            onCaptureStopDrainComplete(operationID);
    };
    if (m_postStartManualOverrideOperationIDs.remove(operationID)) {
        drainComplete();
        co_return;
    }
    if (!m_operation || m_operation->id != operationID)
        co_return;
    if (m_operation->phase == Phase::preparing) {
        m_stopRequestedOperationIDs.insert(operationID);
        co_return;
    }
    if (m_operation->phase == Phase::settling || m_operation->phase == Phase::restoring)
        co_return;
    if (!m_operation->protectsOutput) {
        m_operation.reset();
        drainComplete();
        co_await publishRecoveryStatus();
        co_return;
    }
    const Instant stoppedAt = now();
    const Instant hardDeadline = stoppedAt + m_timing.settlementDeadline;
    m_operation->phase = Phase::settling;
    m_operation->captureStoppedAt = stoppedAt;
    const auto stillSettling = [this, operationID] {
        return m_operation && m_operation->id == operationID && m_operation->phase == Phase::settling;
    };
    // Re-acquisitions under way finish first; late callbacks of the recording get one more poll.
    while (m_reconcileInFlight > 0 && now() < hardDeadline) {
        co_await sleepForPoll(hardDeadline, m_timing.barrierPoll);
        if (!stillSettling())
            co_return;
    }
    co_await sleepForPoll(hardDeadline, m_timing.barrierPoll);
    if (!stillSettling())
        co_return;
    const std::optional<Device> device = m_system->defaultOutput();
    if (!device || device->uid != m_operation->preCaptureOutputUID ||
        device->signature != m_operation->preCaptureSignature)
        m_operation->routeTransitionObserved = true;
    drainComplete();
    if (!m_operation || m_operation->captureStoppedAt != std::optional(stoppedAt))
        co_return;
    using TessimarCore::AudioInputTransportClass;
    const AudioInputTransportClass input = m_operation->inputTransport;
    const bool conservative = input == AudioInputTransportClass::bluetoothClassic ||
                              input == AudioInputTransportClass::bluetoothLE ||
                              input == AudioInputTransportClass::unknown ||
                              m_operation->routeTransitionObserved;
    const QUuid generation = QUuid::createUuid();
    cancelSettlementTask();
    m_settlementGeneration = generation;
    m_settlementTask = CommonKit::launch(this, [this, operationID, generation, stoppedAt, hardDeadline,
                                                conservative](CommonKit::CancellationToken token) {
        return completeSettlement(operationID, generation, stoppedAt, hardDeadline, conservative, token);
    });
}

// MARK: termination and recovery actions

QCoro::Task<> ProtectedRecordingOutputMuteWorker::finishForTermination(QUuid operationID) {
    return onWorker<void>([this, operationID] { return finishForTerminationOnWorker(operationID); });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::finishForTerminationOnWorker(QUuid operationID) {
    if (!m_operation || m_operation->id != operationID)
        co_return;
    if (m_operation->phase == Phase::preparing) {
        m_stopRequestedOperationIDs.insert(operationID);
        const Instant deadline = now() + m_timing.initialProtectionDeadline;
        while (m_operation && m_operation->id == operationID && m_operation->phase == Phase::preparing &&
               now() < deadline && !m_shutdown.isCancelled())
            co_await sleepForPoll(deadline, m_timing.barrierPoll);
        if (!m_operation || m_operation->id != operationID) {
            co_await applyRecoveryAttemptResultOnWorker((co_await performRecoverJournalEntries()).result);
            co_return;
        }
        if (m_operation->phase == Phase::preparing)
            co_return;
    }
    co_await captureDidStopOnWorker(operationID);
    cancelSettlementTask();
    co_await restoreCurrentOperation(QStringLiteral("graceful_termination"));
    co_await applyRecoveryAttemptResultOnWorker((co_await performRecoverJournalEntries()).result);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::restoreConfirmedCaptureImmediately() {
    return onWorker<void>([this]() -> QCoro::Task<> {
        if (m_operation && m_operation->phase != Phase::settling && m_operation->phase != Phase::restoring)
            co_return;
        cancelSettlementTask();
        co_await restoreCurrentOperation(QStringLiteral("explicit_recovery"));
        co_await applyRecoveryAttemptResultOnWorker((co_await performRecoverJournalEntries()).result);
    });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::discardBlockedRecoveryEvidence() {
    return onWorker<void>([this]() -> QCoro::Task<> {
        if (!m_recoveryEvidenceBlocked || !m_journal)
            co_return;
        try {
            const OutputMuteRecoveryJournal::Snapshot snapshot = m_journal->load();
            const bool legacy = std::any_of(snapshot.entries.begin(), snapshot.entries.end(),
                                            [](const Entry& entry) { return !entry.routeProfile; });
            if (legacy)
                m_journal->discardLegacyUIDEvidence();
            else
                m_journal->discardQuarantinedEvidence();
        } catch (const std::exception&) {
            CommonKit::logError(QStringLiteral("Unable to discard blocked output recovery evidence"),
                                category);
            co_return;
        }
        co_await applyRecoveryAttemptResultOnWorker((co_await performRecoverJournalEntries()).result);
    });
}

// MARK: route changes and manual unmute

QCoro::Task<> ProtectedRecordingOutputMuteWorker::reconcileDefaultOutputChange(QUuid operationID) {
    if (!m_operation || m_operation->id != operationID)
        co_return;
    m_operation->routeTransitionObserved = true;
    if (m_operation->phase == Phase::settling || m_operation->phase == Phase::restoring ||
        m_operation->manualOverrideObserved)
        co_return;
    ++m_reconcileInFlight;
    const Instant deadline = now() + m_timing.initialProtectionDeadline;
    std::exception_ptr failure;
    for (;;) {
        bool transitioning = false;
        try {
            co_await acquireCurrentDefault(operationID, deadline);
        } catch (const RouteAcquisitionError& error) {
            if (!error.profileStillTransitioning())
                failure = std::current_exception();
            else if (now() < deadline)
                transitioning = true;
            else
                failure = std::make_exception_ptr(RecordingOutputProtectionError(Code::muteBarrierFailed));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!transitioning)
            break;
        co_await sleepForPoll(deadline, m_timing.barrierPoll);
    }
    if (failure) {
        QString description = QStringLiteral("unknown");
        try {
            std::rethrow_exception(failure);
        } catch (const RouteAcquisitionError& error) {
            description = transientFailureReasonName(error.transientFailure().reason);
        } catch (const CommonKit::Error& error) {
            description = error.technicalDescription();
        } catch (const std::exception& error) {
            description = QString::fromUtf8(error.what());
        }
        CommonKit::logError(
            QStringLiteral("Failed to protect a changed output route; capture cancellation required error=") +
                description,
            category);
        Q_EMIT protectionLost(operationID);
    }
    --m_reconcileInFlight;
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::muteDidChange(QUuid operationID,
                                                                RecordingOutputRouteKey key, quint64 revision,
                                                                bool pending) {
    if (!m_operation || m_operation->id != operationID || !m_operation->findOwned(key))
        co_return;
    const Phase phase = m_operation->phase;
    if (phase != Phase::prepared && phase != Phase::capturing && phase != Phase::settling)
        co_return;
    if (!co_await confirmsStableManualUnmute(operationID, key, revision, pending)) {
        // Not the user: the echo of a route change, so protect whatever is the default output now.
        co_await reconcileDefaultOutputChange(operationID);
        co_return;
    }
    if (!m_operation || m_operation->id != operationID)
        co_return;
    m_operation->manualOverrideObserved = true;
    if (m_operation->phase == Phase::prepared)
        m_postStartManualOverrideOperationIDs.insert(operationID);
    cancelSettlementTask();
    co_await restoreCurrentOperation(QStringLiteral("manual_unmute"));
}

QCoro::Task<bool> ProtectedRecordingOutputMuteWorker::confirmsStableManualUnmute(QUuid operationID,
                                                                                 RecordingOutputRouteKey key,
                                                                                 quint64 revision,
                                                                                 bool pending) {
    if (pending)
        co_return false;
    const auto defaultIsRoute = [this, &key]() -> std::optional<Device> {
        std::optional<Device> device = m_system->defaultOutput();
        if (!device || RecordingOutputRouteKey::classify(*device) != std::optional(key))
            return std::nullopt;
        return device;
    };
    // Two passes a poll apart: the route stays the default, reads unmuted, and no route event arrives.
    const auto stablePass = [&]() -> bool {
        if (!m_operation || m_operation->id != operationID || !m_operation->routeEventEvidence ||
            m_operation->routeEventEvidence->revision() != revision)
            return false;
        const std::shared_ptr<RouteEventEvidence> evidence = m_operation->routeEventEvidence;
        const std::optional<Device> device = defaultIsRoute();
        if (!device || m_system->readMute(*device) != std::optional<bool>(false) || !defaultIsRoute())
            return false;
        return evidence->revision() == revision;
    };
    co_await nap(now() + m_timing.barrierPoll);
    if (!stablePass())
        co_return false;
    co_await nap(now() + m_timing.barrierPoll);
    co_return stablePass();
}

QCoro::Task<bool> ProtectedRecordingOutputMuteWorker::waitForPostStartManualOverride(QUuid operationID,
                                                                                     Instant deadline) {
    while (now() < deadline && !m_shutdown.isCancelled()) {
        if (m_postStartManualOverrideOperationIDs.remove(operationID))
            co_return true;
        if (m_operation && m_operation->id == operationID && m_operation->manualOverrideObserved) {
            co_await restoreCurrentOperation(QStringLiteral("manual_override_during_post_start"));
            co_return true;
        }
        if (m_stopRequestedOperationIDs.contains(operationID))
            co_return false;
        co_await sleepForPoll(deadline, m_timing.barrierPoll);
    }
    co_return m_postStartManualOverrideOperationIDs.remove(operationID);
}

// MARK: listener wiring

std::function<void()> ProtectedRecordingOutputMuteWorker::routeChangeCallback(
    std::shared_ptr<RouteEventEvidence> evidence, std::shared_ptr<RouteChangeGate> gate, QUuid operationID) {
    return [inbox = m_inbox, evidence = std::move(evidence), gate = std::move(gate), operationID] {
        if (evidence)
            evidence->markObserved();
        if (gate->begin())
            inbox->post([gate, operationID](ProtectedRecordingOutputMuteWorker& worker) {
                worker.startRouteDrain(gate, operationID);
            });
    };
}

std::function<void()> ProtectedRecordingOutputMuteWorker::muteCallback(
    std::shared_ptr<CallbackEvidence> writeEvidence, std::shared_ptr<RouteEventEvidence> evidence,
    std::shared_ptr<RouteChangeGate> gate, QUuid operationID, RecordingOutputRouteKey key) {
    return [inbox = m_inbox, writeEvidence = std::move(writeEvidence), evidence = std::move(evidence),
            gate = std::move(gate), operationID, key = std::move(key)] {
        if (writeEvidence)
            writeEvidence->markObserved();
        const quint64 revision = evidence ? evidence->revision() : 0;
        const bool pending = gate->isActive();
        inbox->post([operationID, key, revision, pending](ProtectedRecordingOutputMuteWorker& worker) {
            CommonKit::launch(&worker,
                              [&worker, operationID, key, revision, pending](CommonKit::CancellationToken) {
                                  return worker.muteDidChange(operationID, key, revision, pending);
                              });
        });
    };
}

void ProtectedRecordingOutputMuteWorker::startRouteDrain(std::shared_ptr<RouteChangeGate> gate,
                                                         QUuid operationID) {
    CommonKit::launch(this, [this, gate = std::move(gate), operationID](CommonKit::CancellationToken) {
        return drainRouteChanges(gate, operationID);
    });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::drainRouteChanges(std::shared_ptr<RouteChangeGate> gate,
                                                                    QUuid operationID) {
    // One pass at a time per gate; callbacks during a pass owe exactly one more.
    do {
        co_await reconcileDefaultOutputChange(operationID);
        co_await nap(now() + m_timing.barrierPoll);
    } while (gate->endPass() && !m_shutdown.isCancelled());
}

// MARK: transfer to the next recording

bool ProtectedRecordingOutputMuteWorker::restoringOperationCanTransfer(const Operation& operation) {
    if (operation.phase != Phase::restoring || !m_restorationInFlight ||
        m_restorationWriteStartedOperationID || operation.manualOverrideObserved)
        return false;
    for (const Operation::OwnedOutput& output : operation.owned) {
        const RecordingOutputLookupResult found = m_system->lookupOutput(output.routeKey.outputUID);
        if (found.kind != RecordingOutputLookupResult::Kind::present || !found.device)
            continue;
        if (RecordingOutputRouteKey::classify(*found.device) != std::optional(output.routeKey))
            continue;
        if (found.device->signature != output.device.signature ||
            m_system->readMute(*found.device) != std::optional<bool>(true))
            return false;
    }
    if (!m_journal)
        return false;
    try {
        return predecessorJournalIsClosed(m_journal->load(), operation, operation.transferableRouteKeys());
    } catch (const std::exception&) {
        return false;
    }
}

void ProtectedRecordingOutputMuteWorker::transfer(Operation& operation,
                                                  const RecordingOutputProtectionRequest& request,
                                                  bool requireClosedJournal) {
    const QUuid successorID = request.operationID;
    auto evidence = std::make_shared<RouteEventEvidence>();
    QHash<RecordingOutputRouteKey, Operation::Listener> muteListeners;
    QHash<RecordingOutputRouteKey, Operation::Listener> topologyListeners;
    Operation::Listener defaultListener;
    const auto cancelNew = [&] {
        for (const Operation::Listener& listener : std::as_const(muteListeners))
            listener->cancel();
        for (const Operation::Listener& listener : std::as_const(topologyListeners))
            listener->cancel();
        if (defaultListener)
            defaultListener->cancel();
    };
    for (const Operation::OwnedOutput& output : std::as_const(operation.owned)) {
        auto gate = std::make_shared<RouteChangeGate>();
        Operation::Listener mute = m_system->listenForMuteChange(
            output.device, muteCallback(nullptr, evidence, gate, successorID, output.routeKey));
        if (!mute) {
            cancelNew();
            fail(Code::muteBarrierFailed);
        }
        muteListeners.insert(output.routeKey, mute);
        Operation::Listener topology = m_system->listenForOutputTopologyChange(
            output.device, routeChangeCallback(evidence, gate, successorID));
        if (!topology) {
            cancelNew();
            fail(Code::muteBarrierFailed);
        }
        topologyListeners.insert(output.routeKey, topology);
    }
    auto defaultGate = std::make_shared<RouteChangeGate>();
    defaultListener =
        m_system->listenForDefaultOutputChange(routeChangeCallback(evidence, defaultGate, successorID));
    if (!defaultListener) {
        cancelNew();
        fail(Code::muteBarrierFailed);
    }

    // The obligations move to the successor in place, in one durable write.
    const QSet<RecordingOutputRouteKey> transferable = operation.transferableRouteKeys();
    try {
        if (!m_journal)
            fail(Code::recoveryBlocked);
        const OutputMuteRecoveryJournal::Snapshot snapshot = m_journal->load();
        if (snapshot.blocksProtectedCapture())
            fail(Code::recoveryBlocked);
        if (requireClosedJournal && !predecessorJournalIsClosed(snapshot, operation, transferable))
            fail(Code::recoveryBlocked);
        QList<Entry> entries = snapshot.entries;
        QSet<RecordingOutputRouteKey> transferred;
        for (Entry& entry : entries) {
            if (!entry.routeProfile || entry.operationID != operation.id)
                continue;
            const RecordingOutputRouteKey key{entry.outputUID, *entry.routeProfile};
            const Operation::OwnedOutput* output = operation.findOwned(key);
            if (!output || output->originalMuted)
                continue;
            entry = Entry{
                successorID, key.outputUID, key.profile, false, JournalPhase::owned, output->acquiredAt, 0};
            transferred.insert(key);
        }
        if (transferred != transferable)
            fail(Code::recoveryBlocked);
        // Reads the journal again: evidence set aside meanwhile blocks the write.
        m_journal->replaceEntries(entries);
    } catch (...) {
        cancelNew();
        throw;
    }

    if (operation.defaultListener)
        operation.defaultListener->cancel();
    operation.defaultListener = defaultListener;
    operation.defaultRouteGate = defaultGate;
    operation.routeEventEvidence = evidence;
    for (Operation::OwnedOutput& output : operation.owned) {
        if (const Operation::Listener mute = muteListeners.value(output.routeKey)) {
            if (output.muteListener)
                output.muteListener->cancel();
            output.muteListener = mute;
        }
        if (const Operation::Listener topology = topologyListeners.value(output.routeKey)) {
            if (output.topologyListener)
                output.topologyListener->cancel();
            output.topologyListener = topology;
        }
    }
    operation.id = successorID;
    operation.inputTransport = request.inputTransport;
    operation.phase = Phase::preparing;
    operation.routeTransitionObserved = true;
    operation.acquisitionFailureObserved = false;
    operation.captureStoppedAt.reset();
}

// MARK: settlement

QCoro::Task<> ProtectedRecordingOutputMuteWorker::completeSettlement(QUuid operationID, QUuid generation,
                                                                     Instant stoppedAt, Instant hardDeadline,
                                                                     bool conservative,
                                                                     CommonKit::CancellationToken token) {
    const auto body = [&]() -> QCoro::Task<> {
        if (token.isCancelled())
            co_return;
        if (conservative) {
            co_await waitForSettlement(operationID, stoppedAt, hardDeadline, token);
        } else {
            try {
                co_await m_clock->sleepUntil(now() + m_timing.nonBluetoothRestoreDelay, token);
            } catch (const CommonKit::CancelledError&) {
            }
            if (token.isCancelled())
                co_return;
            if (m_operation && m_operation->id == operationID && m_operation->routeTransitionObserved)
                co_await waitForSettlement(operationID, stoppedAt, hardDeadline, token);
        }
        if (token.isCancelled())
            co_return;
        if (m_operation && m_operation->id == operationID && m_operation->phase == Phase::settling)
            co_await restoreCurrentOperation(QStringLiteral("capture_stopped"));
    };
    co_await body();
    if (m_settlementGeneration == std::optional(generation)) {
        m_settlementGeneration.reset();
        m_settlementTask.reset();
    }
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::waitForSettlement(QUuid operationID, Instant stoppedAt,
                                                                    Instant hardDeadline,
                                                                    CommonKit::CancellationToken token) {
    std::optional<Instant> stableStart;
    while (!token.isCancelled()) {
        if (!m_operation || m_operation->id != operationID || m_operation->phase != Phase::settling)
            co_return;
        const Instant elapsed = now() - stoppedAt;
        bool matches = false;
        if (elapsed >= m_timing.conservativeRestoreHold) {
            const std::optional<Device> device = m_system->defaultOutput();
            matches = device && device->uid == m_operation->preCaptureOutputUID &&
                      device->signature == m_operation->preCaptureSignature;
        }
        if (elapsed >= m_timing.settlementDeadline) {
            CommonKit::logWarning(QStringLiteral("Conservative output settlement reached its hard deadline"),
                                  category);
            co_return;
        }
        if (!matches)
            stableStart.reset();
        else if (!stableStart)
            stableStart = elapsed;
        else if (elapsed - *stableStart >= m_timing.settlementStableWindow)
            co_return;
        const Instant current = now();
        if (current < hardDeadline) {
            try {
                co_await m_clock->sleepUntil(
                    std::min<Instant>(hardDeadline, current + m_timing.settlementPoll), token);
            } catch (const CommonKit::CancelledError&) {
            }
        }
    }
}

void ProtectedRecordingOutputMuteWorker::cancelSettlementTask() {
    m_settlementGeneration.reset();
    if (m_settlementTask)
        m_settlementTask->cancel();
    m_settlementTask.reset();
}

// MARK: restoration

QCoro::Task<> ProtectedRecordingOutputMuteWorker::restoreCurrentOperation(QString reason) {
    if (!m_operation)
        co_return;
    if (m_restorationInFlight) {
        const QUuid id = m_operation->id;
        if (onRestorationWait)
            onRestorationWait(id);
        co_await waitInLine(m_restorationWaiters);
        if (m_operation && m_operation->id == id)
            co_await restoreCurrentOperation(reason);
        co_return;
    }
    m_restorationInFlight = true;
    const QUuid restored = m_operation->id;
    co_await restoreOnce(reason);
    endRestoration(restored);
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::restoreOnce(const QString& reason) {
    if (!m_operation)
        co_return;
    m_stopRequestedOperationIDs.remove(m_operation->id);
    m_operation->phase = Phase::restoring;
    const QUuid id = m_operation->id;

    QList<Operation::OwnedOutput> unresolved;
    const auto removeEntry = [this](const RecordingOutputRouteKey& key) {
        try {
            if (!m_journal)
                return false;
            m_journal->remove(key.outputUID, key.profile);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    const QList<Operation::OwnedOutput> owned = m_operation->owned;
    for (const Operation::OwnedOutput& output : owned) {
        const RecordingOutputRouteKey& key = output.routeKey;
        const auto release = [&output] {
            if (output.muteListener)
                output.muteListener->cancel();
            if (output.topologyListener)
                output.topologyListener->cancel();
        };
        if (output.originalMuted) {
            release();
            continue;
        }
        Entry entry{id, key.outputUID, key.profile, false, JournalPhase::recoveryRequired, output.acquiredAt,
                    0};
        if (isBluetooth(key)) {
            // Bluetooth outputs are given back by the recovery side once their route has settled.
            try {
                if (!m_journal)
                    fail(Code::recoveryBlocked);
                if (m_journal->load().blocksProtectedCapture())
                    throw OutputMuteRecoveryJournalError(
                        OutputMuteRecoveryJournalError::Code::protectedCaptureBlocked);
                m_journal->upsert(entry);
                release();
            } catch (const std::exception&) {
                unresolved.append(output);
            }
            continue;
        }
        const RecordingOutputLookupResult found = m_system->lookupOutput(key.outputUID);
        if (found.kind != RecordingOutputLookupResult::Kind::present || !found.device ||
            RecordingOutputRouteKey::classify(*found.device) != std::optional(key)) {
            unresolved.append(output);
            continue;
        }
        const Device device = *found.device;
        bool unmuted = m_system->readMute(device) == std::optional<bool>(false);
        if (!unmuted) {
            if (m_journal) {
                try {
                    m_journal->upsert(entry);
                } catch (const std::exception&) {
                }
            }
            auto evidence = std::make_shared<CallbackEvidence>();
            const Operation::Listener listener =
                m_system->listenForMuteChange(device, [evidence] { evidence->markObserved(); });
            markRestorationWriteStarted(id);
            m_system->writeMute(false, device);
            unmuted = co_await awaitMuteState(false, device, evidence, now() + m_timing.muteCallbackDeadline);
            if (listener)
                listener->cancel();
            if (!unmuted) {
                entry.retryCount = 1;
                if (m_journal) {
                    try {
                        m_journal->upsert(entry);
                    } catch (const std::exception&) {
                    }
                }
                unresolved.append(output);
                continue;
            }
        }
        if (removeEntry(key)) {
            release();
        } else {
            m_unresolvedRecovery = true;
            unresolved.append(output);
        }
    }
    if (m_operation && m_operation->id == id && m_operation->defaultListener) {
        m_operation->defaultListener->cancel();
        m_operation->defaultListener.reset();
    }

    const RecoveryPass pass = co_await performRecoverJournalEntries();
    const RecordingOutputRecoveryAttemptResult result = pass.result;
    if (!m_operation || m_operation->id != id) {
        CommonKit::logInfo(QStringLiteral("Output mute recovery superseded reason=") + reason, category);
        co_return;
    }
    QList<Operation::OwnedOutput> remaining;
    if (result == RecordingOutputRecoveryAttemptResult::evidenceBlocked)
        remaining = unresolved;
    else if (result == RecordingOutputRecoveryAttemptResult::unresolved)
        for (const Operation::OwnedOutput& output : std::as_const(unresolved))
            if (pass.unresolvedKeys.contains(output.routeKey))
                remaining.append(output);
    if (result != RecordingOutputRecoveryAttemptResult::resolved || !remaining.isEmpty()) {
        m_unresolvedRecovery = true;
        m_recoveryEvidenceBlocked = result == RecordingOutputRecoveryAttemptResult::evidenceBlocked;
        if (remaining.isEmpty()) {
            m_operation.reset();
        } else {
            m_operation->owned = remaining;
            m_operation->defaultListener.reset();
        }
    } else {
        m_operation.reset();
        m_unresolvedRecovery = false;
        m_recoveryEvidenceBlocked = false;
    }
    co_await publishRecoveryStatus();
    CommonKit::logInfo(QStringLiteral("Output mute recovery completed reason=%1 unresolved=%2 status=%3")
                           .arg(reason)
                           .arg(remaining.size())
                           .arg(statusName(currentRecoveryStatus())),
                       category);
}

void ProtectedRecordingOutputMuteWorker::endRestoration(const QUuid& operationID) {
    if (m_restorationWriteStartedOperationID == std::optional(operationID))
        m_restorationWriteStartedOperationID.reset();
    m_restorationInFlight = false;
    resumeInOrder(m_restorationWaiters);
}

void ProtectedRecordingOutputMuteWorker::markRestorationWriteStarted(const QUuid& operationID) {
    if (m_operation && m_operation->id == operationID && m_operation->phase == Phase::restoring)
        m_restorationWriteStartedOperationID = operationID;
}

// MARK: predicates, journal obligations and recovery status

bool ProtectedRecordingOutputMuteWorker::isUnsupportedStandardOutputCurrent(const Device& device) {
    const std::optional<Device> current = m_system->defaultOutput();
    if (!current || current->uid != device.uid)
        return false;
    const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(*current);
    return key && key->profile == RecordingOutputRouteProfile::standard &&
           m_system->muteCapability(*current) == RecordingOutputMuteCapability::unsupported;
}

RecordingBluetoothOutputContext ProtectedRecordingOutputMuteWorker::currentBluetoothOutputContext() {
    const std::optional<Device> device = m_system->defaultOutput();
    if (!device || !device->signature.transport)
        return RecordingBluetoothOutputContext::unknown();
    using TessimarCore::RecordingOutputTransport;
    const RecordingOutputTransport transport = *device->signature.transport;
    if (transport != RecordingOutputTransport::bluetooth &&
        transport != RecordingOutputTransport::bluetoothLE)
        return RecordingBluetoothOutputContext::absent();
    const std::optional<RecordingContextFingerprint> fingerprint =
        RecordingContextFingerprint::make(device->uid);
    return fingerprint ? RecordingBluetoothOutputContext::present(*fingerprint)
                       : RecordingBluetoothOutputContext::unknown();
}

bool ProtectedRecordingOutputMuteWorker::journalEntryRequiresImmediateRecovery(const Entry& entry,
                                                                               const Device& visible) {
    if (entry.phase == JournalPhase::prepared || !entry.routeProfile)
        return false;
    const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(visible);
    if (!key || key->outputUID != entry.outputUID || key->profile != *entry.routeProfile)
        return false;
    switch (entry.phase) {
    case JournalPhase::mutationStarted:
    case JournalPhase::owned:
    case JournalPhase::recoveryRequired:
    case JournalPhase::restoring:
        return true;
    case JournalPhase::restoredAwaitingDeparture:
        if (isBluetooth(*key))
            return false;
        [[fallthrough]];
    case JournalPhase::restoredAwaitingReactivation: {
        const std::optional<bool> muted = m_system->readMute(visible);
        return !muted || *muted != entry.originalMuted;
    }
    case JournalPhase::prepared:
        break;
    }
    return false;
}

bool ProtectedRecordingOutputMuteWorker::journalEntryIsActionableRecovery(const Entry& entry,
                                                                          const Device& visible) {
    if (journalEntryRequiresImmediateRecovery(entry, visible))
        return true;
    if (entry.phase != JournalPhase::restoredAwaitingDeparture || !entry.routeProfile ||
        *entry.routeProfile == RecordingOutputRouteProfile::standard)
        return false;
    const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(visible);
    if (!key || key->outputUID != entry.outputUID || key->profile != *entry.routeProfile)
        return false;
    const std::optional<bool> muted = m_system->readMute(visible);
    return !muted || *muted != entry.originalMuted;
}

bool ProtectedRecordingOutputMuteWorker::predecessorJournalIsClosed(
    const OutputMuteRecoveryJournal::Snapshot& snapshot, const Operation& operation,
    const QSet<RecordingOutputRouteKey>& transferable) const {
    QSet<RecordingOutputRouteKey> keys;
    qsizetype count = 0;
    for (const Entry& entry : snapshot.entries) {
        if (entry.operationID != operation.id || entry.phase == JournalPhase::prepared)
            continue;
        if (!entry.routeProfile)
            return false;
        keys.insert({entry.outputUID, *entry.routeProfile});
        ++count;
    }
    return keys.size() == count && keys == transferable;
}

bool ProtectedRecordingOutputMuteWorker::hasJournalObligation(const RecordingOutputRouteKey& key,
                                                              const QUuid& excluding) {
    if (!m_journal)
        return true;
    try {
        for (const Entry& entry : m_journal->load().entries)
            if (entry.outputUID == key.outputUID && entry.routeProfile == key.profile &&
                entry.operationID != excluding)
                return true;
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

bool ProtectedRecordingOutputMuteWorker::hasVisibleUnresolvedRecoveryObligation() {
    if (!m_journal)
        return true;
    OutputMuteRecoveryJournal::Snapshot snapshot;
    try {
        snapshot = m_journal->load();
    } catch (const std::exception&) {
        return true;
    }
    if (snapshot.blocksProtectedCapture())
        return true;
    for (const Entry& entry : std::as_const(snapshot.entries)) {
        const RecordingOutputLookupResult found = m_system->lookupOutput(entry.outputUID);
        if (found.kind == RecordingOutputLookupResult::Kind::present && found.device &&
            journalEntryRequiresImmediateRecovery(entry, *found.device))
            return true;
    }
    return false;
}

bool ProtectedRecordingOutputMuteWorker::completeRestoredActivation(const RecordingOutputRouteKey& key,
                                                                    Entry entry) {
    try {
        if (!m_journal)
            fail(Code::recoveryBlocked);
        if (isBluetooth(key)) {
            entry.phase = JournalPhase::restoredAwaitingDeparture;
            m_journal->upsert(entry);
        } else {
            m_journal->remove(key.outputUID, RecordingOutputRouteProfile::standard);
        }
        return true;
    } catch (const std::exception&) {
        m_unresolvedRecovery = true;
        return false;
    }
}

RecordingOutputRecoveryStatus ProtectedRecordingOutputMuteWorker::currentRecoveryStatus() {
    if (m_recoveryEvidenceBlocked)
        return RecordingOutputRecoveryStatus::blockedEvidence;
    if (m_operation && (m_operation->phase == Phase::preparing || m_operation->phase == Phase::prepared ||
                        m_operation->phase == Phase::capturing))
        return RecordingOutputRecoveryStatus::none;
    std::optional<OutputMuteRecoveryJournal::Snapshot> snapshot;
    if (m_journal) {
        try {
            snapshot = m_journal->load();
        } catch (const std::exception&) {
        }
    }
    const bool full = snapshot && snapshot->entries.size() >= journalCapacity;
    const std::optional<Device> device = m_system->defaultOutput();
    const std::optional<RecordingOutputRouteKey> key =
        device ? RecordingOutputRouteKey::classify(*device) : std::nullopt;
    if (!key)
        return full ? RecordingOutputRecoveryStatus::capacityBlocked : RecordingOutputRecoveryStatus::none;
    if (m_operation) {
        if (const Operation::OwnedOutput* owned = m_operation->findOwned(*key);
            owned && !owned->originalMuted)
            return RecordingOutputRecoveryStatus::recoverable;
    }
    if (!snapshot)
        return RecordingOutputRecoveryStatus::none;
    for (const Entry& entry : std::as_const(snapshot->entries))
        if (journalEntryIsActionableRecovery(entry, *device))
            return RecordingOutputRecoveryStatus::recoverable;
    return full ? RecordingOutputRecoveryStatus::capacityBlocked : RecordingOutputRecoveryStatus::none;
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::publishRecoveryStatus() {
    Q_EMIT recoveryStatusChanged(currentRecoveryStatus());
    co_return;
}

QCoro::Task<RecordingOutputRecoveryStatus> ProtectedRecordingOutputMuteWorker::recoveryStatus() {
    return onWorker<RecordingOutputRecoveryStatus>(
        [this]() -> QCoro::Task<RecordingOutputRecoveryStatus> { co_return currentRecoveryStatus(); });
}

QCoro::Task<RecordingOutputRecoveryAttemptResult>
ProtectedRecordingOutputMuteWorker::recoverJournalEntries(std::optional<QUuid>, bool) {
    return onWorker<RecordingOutputRecoveryAttemptResult>(
        [this]() -> QCoro::Task<RecordingOutputRecoveryAttemptResult> {
            co_return (co_await performRecoverJournalEntries()).result;
        });
}

// Restoring journal entries is the crash-recovery side's; until it exists a pass only reports what is
// still owed, and writes nothing.
QCoro::Task<ProtectedRecordingOutputMuteWorker::RecoveryPass>
ProtectedRecordingOutputMuteWorker::performRecoverJournalEntries() {
    RecoveryPass pass;
    if (!m_journal) {
        pass.result = RecordingOutputRecoveryAttemptResult::unresolved;
        co_return pass;
    }
    try {
        const OutputMuteRecoveryJournal::Snapshot snapshot = m_journal->load();
        if (snapshot.entries.isEmpty() && snapshot.quarantinePaths.isEmpty())
            co_return pass;
        pass.result = RecordingOutputRecoveryAttemptResult::unresolved;
        for (const Entry& entry : snapshot.entries)
            if (entry.routeProfile)
                pass.unresolvedKeys.insert({entry.outputUID, *entry.routeProfile});
    } catch (const std::exception&) {
        pass.result = RecordingOutputRecoveryAttemptResult::unresolved;
    }
    co_return pass;
}

QCoro::Task<>
ProtectedRecordingOutputMuteWorker::applyRecoveryAttemptResult(RecordingOutputRecoveryAttemptResult result) {
    return onWorker<void>([this, result] { return applyRecoveryAttemptResultOnWorker(result); });
}

QCoro::Task<> ProtectedRecordingOutputMuteWorker::applyRecoveryAttemptResultOnWorker(
    RecordingOutputRecoveryAttemptResult result) {
    m_unresolvedRecovery = result != RecordingOutputRecoveryAttemptResult::resolved;
    m_recoveryEvidenceBlocked = result == RecordingOutputRecoveryAttemptResult::evidenceBlocked;
    co_await publishRecoveryStatus();
}

} // namespace OrvoKeyboardHelper
