#include "ProtectedStart.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/DefaultOutputAcquisition.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RecordingOutputRestoration.h>
#include <Shared/OutputMute/RecordingOutputSettlement.h>
#include <Shared/OutputMute/RecordingOutputTransfer.h>
#include <Shared/OutputMute/RouteAcquisitionError.h>
#include <Shared/OutputMute/RouteChangeReconciler.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory protectedStartLog{QStringLiteral("RecordingOutput")};

using Code = RecordingOutputProtectionError::Code;
using Operation = RecordingOutputOperation;
using Reason = RecordingOutputTransientFailureReason;

} // namespace

ProtectedStart::ProtectedStart(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedStart::prepare(RecordingOutputProtectionRequest request) {
    RecordingOutputWorkerContext& c = m_context;
    RecordingOutputObligations& obligations = *c.parts.obligations;
    RecordingOutputRestoration& restoration = *c.parts.restoration;
    c.throwIfShutDown();
    bool transferPermitted = false;
    if (request.enabled) {
        if (c.unresolvedRecovery && !c.operation) {
            co_await c.parts.recovery->retryRecoveryObligations();
            c.throwIfShutDown();
            if (c.recoveryEvidenceBlocked || obligations.hasVisibleUnresolvedRecoveryObligation())
                throw RecordingOutputProtectionError(Code::recoveryBlocked);
        }
        if (c.operation)
            transferPermitted = c.parts.transfer->restoringOperationCanTransfer(*c.operation);
    }
    if (c.operation && c.operation->phase == Phase::restoring && !transferPermitted) {
        co_await restoration.restoreCurrentOperation(QStringLiteral("successor_wait"));
        c.throwIfShutDown();
        if (request.enabled && (c.operation || c.recoveryEvidenceBlocked ||
                                obligations.hasVisibleUnresolvedRecoveryObligation()))
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
    }
    if (!request.enabled)
        co_return co_await prepareUnprotected(request, std::nullopt);

    if (c.operation) {
        if (const std::optional<Device> device = c.system->defaultOutput();
            device && obligations.unprotectableOutputReason(*device))
            co_return co_await prepareUnprotected(request, *device);
    }
    if (!c.operation)
        co_return co_await prepareFresh(request);

    // A predecessor still winding down: take its mute over instead of unmuting and muting again.
    bool restoringTakeover = false;
    if (c.operation->phase == Phase::settling)
        c.parts.settlement->cancelSettlementTask();
    else if (c.operation->phase == Phase::restoring && transferPermitted)
        restoringTakeover = true;
    else
        throw RecordingOutputProtectionError(Code::captureStillActive);

    if (!mutesStillHold(restoringTakeover)) {
        co_await restoration.restoreCurrentOperation(QStringLiteral("manual_override_before_transfer"));
        c.throwIfShutDown();
        if (c.operation || c.unresolvedRecovery)
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        co_return co_await prepareFresh(request);
    }
    c.throwIfShutDown();
    Operation successor = *c.operation;
    std::exception_ptr failure;
    try {
        c.parts.transfer->transfer(successor, request, restoringTakeover);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await restoration.restoreCurrentOperation(QStringLiteral("transfer_failure"));
        std::rethrow_exception(failure);
    }
    c.operation = std::move(successor);
    const Instant deadline = c.now() + c.timing.initialProtectionDeadline;
    c.publishRecoveryStatus();
    co_return co_await transferBarrier(request, deadline);
}

bool ProtectedStart::mutesStillHold(bool compareSignature) {
    if (m_context.operation->manualOverrideObserved)
        return false;
    for (const Operation::OwnedOutput& output : m_context.operation->owned)
        if (!ownedOutputHolds(output, compareSignature))
            return false;
    return true;
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedStart::transferBarrier(const RecordingOutputProtectionRequest& request, Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    const QUuid id = request.operationID;
    const auto preparing = [&] { return c.isCurrent(id) && c.operation->phase == Phase::preparing; };
    std::exception_ptr failure;
    try {
        if (!preparing() || c.stopRequestedOperationIDs.contains(id))
            throw RecordingOutputProtectionError(Code::captureStillActive);
        co_await completeProtectionBarrier(id, Phase::preparing, deadline);
        if (!preparing())
            throw RecordingOutputProtectionError(Code::captureStillActive);
        if (c.stopRequestedOperationIDs.remove(id))
            throw RecordingOutputProtectionError(Code::captureStillActive);
        if (!mutesStillHold(false))
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        c.operation->phase = Phase::prepared;
        co_return c.parts.obligations->currentBluetoothOutputContext();
    } catch (...) {
        failure = std::current_exception();
    }
    logInitialProtectionFailure(failure, id);
    co_await c.parts.restoration->restoreCurrentOperation(QStringLiteral("transfer_barrier_failure"));
    if (const std::optional<CommonKit::StorageFault> fault = journalFault(failure))
        co_return co_await prepareWithoutJournal(request, *fault);
    std::rethrow_exception(failure);
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedStart::prepareFresh(const RecordingOutputProtectionRequest& request) {
    RecordingOutputWorkerContext& c = m_context;
    c.throwIfShutDown();
    const QUuid id = request.operationID;
    const Instant deadline = c.now() + c.timing.initialProtectionDeadline;
    auto gate = std::make_shared<RouteChangeGate>();
    auto evidence = std::make_shared<RouteEventEvidence>();
    const Operation::Listener listener =
        c.system->listenForDefaultOutputChange(c.parts.reconciler->routeChangeCallback(evidence, gate, id));
    if (!listener)
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);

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
    if (c.parts.obligations->unprotectableOutputReason(*device)) {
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
    c.operation = std::move(operation);

    try {
        co_await completeProtectionBarrier(id, Phase::preparing, deadline);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && c.stopRequestedOperationIDs.remove(id))
        failure = std::make_exception_ptr(RecordingOutputProtectionError(Code::captureStillActive));
    if (failure) {
        logInitialProtectionFailure(failure, id);
        co_await c.parts.restoration->restoreCurrentOperation(QStringLiteral("initial_barrier_failure"));
        if (const std::optional<CommonKit::StorageFault> fault = journalFault(failure))
            co_return co_await prepareWithoutJournal(request, *fault);
        std::rethrow_exception(failure);
    }
    if (c.operation)
        c.operation->phase = Phase::prepared;
    co_return c.parts.obligations->currentBluetoothOutputContext();
}

QCoro::Task<TessimarCore::RecordingOutputDevice>
ProtectedStart::waitForInitialDefaultOutput(Instant deadline) {
    while (m_context.now() < deadline) {
        m_context.throwIfShutDown();
        if (std::optional<Device> device = m_context.system->defaultOutput())
            co_return *device;
        co_await sleepForProtectionRetry(std::nullopt, Phase::preparing, deadline);
    }
    throw RecordingOutputProtectionError(
        RecordingOutputTransientFailure{Reason::defaultOutputUnavailable, std::nullopt});
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedStart::prepareUnprotected(const RecordingOutputProtectionRequest& request,
                                   std::optional<Device> unsupportedOutput) {
    RecordingOutputWorkerContext& c = m_context;
    if (c.operation) {
        if (c.operation->phase != Phase::settling)
            throw RecordingOutputProtectionError(Code::captureStillActive);
        c.parts.settlement->cancelSettlementTask();
        co_await c.parts.restoration->restoreCurrentOperation(QStringLiteral("unprotected_restart"));
        c.throwIfShutDown();
    }
    Operation operation;
    operation.id = request.operationID;
    operation.protectsOutput = false;
    operation.inputTransport = request.inputTransport;
    operation.phase = Phase::prepared;
    if (unsupportedOutput) {
        const std::optional<QString> reason =
            c.parts.obligations->unprotectableOutputReason(*unsupportedOutput);
        if (!reason || !c.parts.obligations->isUnprotectableOutputCurrent(*unsupportedOutput))
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        CommonKit::logInfo(QStringLiteral("Output mute protection skipped: reason=") + *reason,
                           protectedStartLog);
        c.throwIfShutDown();
        operation.unsupportedProtectionOutput = unsupportedOutput;
        operation.preCaptureOutputUID = unsupportedOutput->uid;
        operation.preCaptureSignature = unsupportedOutput->signature;
        c.operation = std::move(operation);
        // The user asked for other audio to be paused: the session tells them it keeps playing here.
        if (c.protectionSkipped)
            c.protectionSkipped(request.operationID, unsupportedOutput->uid);
        co_return RecordingBluetoothOutputContext::absent();
    }
    // Nothing is muted on this path, so a missing output does not stop the recording: it is tracked
    // with an empty UID and an unknown signature, which no later step reads.
    const std::optional<Device> device = c.system->defaultOutput();
    c.throwIfShutDown();
    if (device) {
        operation.preCaptureOutputUID = device->uid;
        operation.preCaptureSignature = device->signature;
    }
    c.operation = std::move(operation);
    co_return device ? c.parts.obligations->currentBluetoothOutputContext()
                     : RecordingBluetoothOutputContext::unknown();
}

std::optional<CommonKit::StorageFault> ProtectedStart::journalFault(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecordingOutputProtectionError& protection) {
        return protection.code() == Code::journalUnwritable ? protection.storageFault() : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QCoro::Task<RecordingBluetoothOutputContext>
ProtectedStart::prepareWithoutJournal(const RecordingOutputProtectionRequest& request,
                                      CommonKit::StorageFault fault) {
    RecordingOutputWorkerContext& c = m_context;
    c.throwIfShutDown();
    CommonKit::logWarning(QStringLiteral("Output mute protection skipped: reason=journal_unwritable fault=") +
                              CommonKit::storageFaultName(fault),
                          protectedStartLog);
    const RecordingBluetoothOutputContext context = co_await prepareUnprotected(request, std::nullopt);
    // The user asked for other audio to be paused: the session tells them why it keeps playing.
    if (c.protectionUnrecordable)
        c.protectionUnrecordable(request.operationID, fault);
    co_return context;
}

bool ProtectedStart::ownedOutputHolds(const Operation::OwnedOutput& output, bool compareSignature) {
    const std::optional<Device> found = RecordingOutputObligations::matching(
        m_context.system->lookupOutput(output.routeKey.outputUID), output.routeKey);
    if (!found)
        return true;
    if (compareSignature && found->signature != output.device.signature)
        return false;
    return m_context.system->readMute(*found) == std::optional<bool>(true);
}

QCoro::Task<> ProtectedStart::completeProtectionBarrier(QUuid operationID, Phase phase, Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    DefaultOutputAcquisition& acquisition = *c.parts.acquisition;
    std::optional<RecordingOutputTransientFailure> lastFailure;
    const auto quiet = [&c] {
        return c.operation && c.operation->defaultRouteGate && !c.operation->defaultRouteGate->isActive();
    };
    for (;;) {
        if (c.now() >= deadline) {
            if (lastFailure)
                throw RecordingOutputProtectionError(*lastFailure);
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        }
        validateProtectionRetry(operationID, phase);
        bool acquired = false;
        try {
            co_await acquisition.acquireCurrentDefault(operationID, deadline);
            acquired = true;
        } catch (const RouteAcquisitionError& error) {
            lastFailure = error.transientFailure();
        }
        co_await sleepForProtectionRetry(operationID, phase, deadline);
        if (!acquired)
            continue;
        lastFailure.reset();
        if (c.parts.reconciler->reconcileInFlight() != 0 || !quiet())
            continue;
        // Quiet for one poll: a second acquisition confirms the route did not move meanwhile.
        try {
            co_await acquisition.acquireCurrentDefault(operationID, deadline);
        } catch (const RouteAcquisitionError& error) {
            lastFailure = error.transientFailure();
            continue;
        }
        if (quiet())
            co_return;
    }
}

void ProtectedStart::validateProtectionRetry(const QUuid& operationID, Phase phase) const {
    m_context.throwIfShutDown();
    if (!m_context.isCurrent(operationID) || m_context.operation->phase != phase ||
        m_context.stopRequestedOperationIDs.contains(operationID))
        throw RecordingOutputProtectionError(Code::captureStillActive);
}

QCoro::Task<> ProtectedStart::sleepForProtectionRetry(std::optional<QUuid> operationID, Phase phase,
                                                      Instant deadline) {
    const auto validate = [&] {
        if (operationID)
            validateProtectionRetry(*operationID, phase);
        else
            m_context.throwIfShutDown();
    };
    validate();
    const Instant current = m_context.now();
    if (current >= deadline)
        co_return;
    co_await m_context.clock->sleepUntil(std::min<Instant>(deadline, current + m_context.timing.barrierPoll),
                                         m_context.shutdown.token());
    validate();
}

void ProtectedStart::logInitialProtectionFailure(std::exception_ptr error, const QUuid& operationID) {
    RecordingOutputWorkerContext& c = m_context;
    QString code = QStringLiteral("system_error");
    std::optional<RecordingOutputTransientFailure> failure;
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::CancelledError&) {
        return;
    } catch (const RecordingOutputProtectionError& protection) {
        switch (protection.code()) {
        case Code::captureStillActive:
        case Code::journalUnwritable: // the start goes on without muting, and says so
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
    } else if (const std::optional<Device> device = c.system->defaultOutput()) {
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
    if (c.isCurrent(operationID)) {
        if (c.operation->muteWriteReportedSuccess)
            muteWrite = *c.operation->muteWriteReportedSuccess ? QStringLiteral("reported_success")
                                                               : QStringLiteral("reported_failure");
        else if (c.operation->muteWriteAttempted)
            muteWrite = QStringLiteral("result_unknown");
    }
    CommonKit::logError(QStringLiteral("Output mute protection failed: stage=initial_barrier code=%1 "
                                       "route_profile=%2 capability=%3 mute_read=%4 mute_write=%5")
                            .arg(code, profile, capability, muteRead, muteWrite),
                        protectedStartLog);
}

} // namespace OrvoKeyboardHelper
