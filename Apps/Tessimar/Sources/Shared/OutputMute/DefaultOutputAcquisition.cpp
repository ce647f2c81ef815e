#include "DefaultOutputAcquisition.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournalError.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RouteAcquisitionError.h>
#include <Shared/OutputMute/RouteChangeReconciler.h>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory defaultOutputAcquisitionLog{QStringLiteral("RecordingOutput")};

using Code = RecordingOutputProtectionError::Code;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Reason = RecordingOutputTransientFailureReason;
using Operation = RecordingOutputOperation;
using TessimarCore::RecordingOutputLookupResult;
using TessimarCore::RecordingOutputMuteCapability;

bool isBluetooth(const RecordingOutputRouteKey& key) {
    return RecordingOutputObligations::isBluetooth(key);
}

} // namespace

DefaultOutputAcquisition::DefaultOutputAcquisition(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QCoro::Task<> DefaultOutputAcquisition::acquireCurrentDefault(QUuid operationID, Instant deadline) {
    // One at a time: a second acquisition of the same route during the first one's pause would find the
    // output muted by the first, take it for muted by the user, and leave it muted afterwards.
    while (m_inFlight)
        co_await m_waiters.wait();
    m_inFlight = true;
    struct InLine {
        DefaultOutputAcquisition* acquisition;
        ~InLine() {
            acquisition->m_inFlight = false;
            acquisition->m_waiters.resumeAll();
        }
    } inLine{this};
    co_await acquireInLine(operationID, deadline);
}

QCoro::Task<> DefaultOutputAcquisition::acquireInLine(QUuid operationID, Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    if (!c.isCurrent(operationID) || c.operation->manualOverrideObserved)
        co_return;
    if (c.operation->acquisitionFailureObserved)
        throw RecordingOutputProtectionError(Code::recoveryBlocked);
    if (c.now() >= deadline)
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);

    const std::optional<Device> device = c.system->defaultOutput();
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
        Device{device->id, c.operation->preCaptureOutputUID, c.operation->preCaptureSignature});
    if (preCaptureKey && preCaptureKey->outputUID == key.outputUID && preCaptureKey->profile != key.profile &&
        isBluetooth(*preCaptureKey) && isBluetooth(key))
        transition = true;
    if (isBluetooth(key))
        for (const Operation::OwnedOutput& output : c.operation->owned)
            if (output.routeKey.outputUID == key.outputUID && output.routeKey.profile != key.profile &&
                isBluetooth(output.routeKey))
                transition = true;

    // Another operation's obligation for the same route.
    if (!c.journal)
        throw RecordingOutputProtectionError(Code::recoveryBlocked);
    OutputMuteRecoveryJournal::Snapshot snapshot;
    try {
        snapshot = c.journal->load();
    } catch (const std::exception&) {
        throw RecordingOutputProtectionError(Code::recoveryBlocked);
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
        const auto mutedNow = [&] { return c.system->readMute(*device); };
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
        if (!c.isCurrent(operationID))
            throw RecordingOutputProtectionError(Code::captureStillActive);
    }

    // Routes that need no new mute.
    if (Operation::OwnedOutput* owned = c.operation->findOwned(key)) {
        owned->device = *device;
        if (c.system->readMute(*device) == std::optional<bool>(true))
            co_return;
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);
    }
    if (c.operation->preexistingMutedRoutes.contains(key))
        co_return;

    switch (c.system->muteCapability(*device)) {
    case RecordingOutputMuteCapability::supported:
        break;
    case RecordingOutputMuteCapability::unsupported:
        if (!isBluetooth(key))
            throw RecordingOutputProtectionError(Code::outputCannotBeMuted);
        throw transient(Reason::bluetoothMuteUnsupported);
    case RecordingOutputMuteCapability::unknown:
        throw transient(Reason::muteCapabilityUnknown);
    }

    auto writeEvidence = std::make_shared<CallbackEvidence>();
    const std::shared_ptr<RouteEventEvidence> evidence = c.operation->routeEventEvidence;
    auto gate = std::make_shared<RouteChangeGate>();
    RouteChangeReconciler& reconciler = *c.parts.reconciler;
    const Operation::Listener muteListener = c.system->listenForMuteChange(
        *device, reconciler.muteCallback(writeEvidence, evidence, gate, operationID, key));
    if (!muteListener)
        throw transient(Reason::muteListenerUnavailable);
    const Operation::Listener topologyListener = c.system->listenForOutputTopologyChange(
        *device, reconciler.routeChangeCallback(evidence, gate, operationID));
    if (!topologyListener) {
        muteListener->cancel();
        throw transient(Reason::outputTopologyListenerUnavailable);
    }
    const auto cancelListeners = [&] {
        muteListener->cancel();
        topologyListener->cancel();
    };

    // Journal before mutation. A `prepared` entry says that no mute was written, which holds whatever the
    // pause shows, so it is made durable while the pause runs and struck out again when the route turns
    // out to need no mute. An entry that replaces another operation's is written after the pause only.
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
                c.journal->upsert(*foreign);
            else
                c.journal->remove(key.outputUID, key.profile);
            return true;
        } catch (const std::exception&) {
            c.unresolvedRecovery = true;
            return false;
        }
    };
    // A journal that cannot be written on a full or read-only disk kept what it held: only an entry this
    // acquisition wrote before needs undoing, and with nothing muted yet the recording may go on without.
    bool journaled = false;
    const auto journalOrBlock = [&] {
        std::optional<CommonKit::StorageFault> fault;
        try {
            c.journal->upsert(entry);
            journaled = true;
            return;
        } catch (const OutputMuteRecoveryJournalError& error) {
            fault = error.storageFault();
        } catch (const std::exception&) {
        }
        if (journaled || !fault)
            undoEntry();
        cancelListeners();
        if (fault)
            throw RecordingOutputProtectionError(*fault);
        throw RecordingOutputProtectionError(Code::recoveryBlocked);
    };
    // Every way out before the next write: the pause's entry struck out, the listeners gone.
    const auto abandon = [&] {
        if (!replacing)
            undoEntry();
        cancelListeners();
    };
    const Instant pauseEnds = c.now() + c.timing.barrierPoll;
    if (!replacing)
        journalOrBlock();

    std::exception_ptr failure;
    try {
        co_await c.clock->sleepUntil(pauseEnds, c.shutdown.token());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        abandon();
        std::rethrow_exception(failure);
    }
    if (!c.isCurrent(operationID) || c.stopRequestedOperationIDs.contains(operationID)) {
        abandon();
        throw RecordingOutputProtectionError(Code::captureStillActive);
    }
    if (c.operation->acquisitionFailureObserved) {
        abandon();
        throw RecordingOutputProtectionError(Code::recoveryBlocked);
    }
    const std::optional<bool> initialMuted = c.system->readMute(*device);
    if (!initialMuted) {
        abandon();
        throw transient(Reason::initialMuteReadUnavailable);
    }
    if (transition && writeEvidence->wasObserved()) {
        if (!replacing && !undoEntry()) {
            c.operation->acquisitionFailureObserved = true;
            cancelListeners();
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        }
        cancelListeners();
        throw RouteAcquisitionError(std::nullopt);
    }
    const auto recordPreexisting = [&] {
        c.operation->preexistingMutedRoutes.insert(key);
        c.operation->storeOwned({key, *device, true, Entry::now(), muteListener, topologyListener});
    };
    if (*initialMuted || writeEvidence->wasObserved()) {
        if (!replacing && !undoEntry()) {
            cancelListeners();
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        }
        if (*initialMuted) {
            recordPreexisting();
            co_return;
        }
        c.operation->manualOverrideObserved = true;
        cancelListeners();
        co_return;
    }
    entry.phase = JournalPhase::mutationStarted;
    journalOrBlock();

    const std::optional<bool> preWriteMuted = c.system->readMute(*device);
    const bool marked = writeEvidence->wasObserved();
    if (!preWriteMuted) {
        undoEntry();
        cancelListeners();
        throw RecordingOutputProtectionError(Code::outputCannotBeMuted);
    }
    if (transition && marked) {
        try {
            if (replacing)
                c.journal->upsert(*foreign);
            else
                c.journal->remove(key.outputUID, key.profile);
        } catch (const std::exception&) {
            c.unresolvedRecovery = true;
            if (!replacing)
                c.operation->acquisitionFailureObserved = true;
            cancelListeners();
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        }
        cancelListeners();
        throw RouteAcquisitionError(std::nullopt);
    }
    if (*preWriteMuted || marked) {
        if (!undoEntry()) {
            cancelListeners();
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        }
        if (*preWriteMuted) {
            recordPreexisting();
            co_return;
        }
        c.operation->manualOverrideObserved = true;
        cancelListeners();
        co_return;
    }

    c.operation->muteWriteAttempted = true;
    const bool reportedSuccess = c.system->writeMute(true, *device);
    c.operation->muteWriteReportedSuccess = reportedSuccess;
    const bool confirmed = co_await c.parts.obligations->awaitMuteState(
        true, *device, writeEvidence, std::min(c.now() + c.timing.muteCallbackDeadline, deadline));
    if (!c.isCurrent(operationID) || c.stopRequestedOperationIDs.contains(operationID)) {
        co_await rollBackMute(entry, key, *device, writeEvidence, deadline);
        cancelListeners();
        throw RecordingOutputProtectionError(Code::captureStillActive);
    }
    if (reportedSuccess && confirmed) {
        c.operation->storeOwned({key, *device, false, entry.acquiredAt, muteListener, topologyListener});
        entry.phase = JournalPhase::owned;
        try {
            c.journal->upsert(entry);
        } catch (const std::exception&) {
            CommonKit::logWarning(
                QStringLiteral("Output ownership phase update failed; retaining mutation intent"),
                defaultOutputAcquisitionLog);
        }
        co_return;
    }
    co_await rollBackMute(entry, key, *device, writeEvidence, deadline);
    cancelListeners();
    throw RecordingOutputProtectionError(Code::muteBarrierFailed);
}

QCoro::Task<> DefaultOutputAcquisition::settleForeignObligation(RecordingOutputRouteKey key,
                                                                QUuid operationID) {
    co_await m_context.parts.recovery->recoverJournalEntries(operationID, false);
    if (m_context.parts.obligations->hasJournalObligation(key, operationID))
        throw RecordingOutputProtectionError(Code::recoveryBlocked);
}

QCoro::Task<> DefaultOutputAcquisition::rollBackMute(Entry entry, RecordingOutputRouteKey key, Device device,
                                                     std::shared_ptr<CallbackEvidence> evidence,
                                                     Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    entry.phase = JournalPhase::recoveryRequired;
    try {
        c.journal->upsert(entry);
    } catch (const std::exception&) {
        // The entry stays in mutationStarted, which recovery treats the same way.
    }
    evidence->clear();
    c.system->writeMute(false, device);
    if (!co_await c.parts.obligations->awaitMuteState(false, device, evidence, deadline) ||
        !c.parts.obligations->completeRestoredActivation(key, entry))
        c.unresolvedRecovery = true;
}

QCoro::Task<> DefaultOutputAcquisition::adoptMutedBluetoothObligation(Entry adopted,
                                                                      RecordingOutputRouteKey key,
                                                                      Device device, QUuid operationID,
                                                                      bool transition) {
    RecordingOutputWorkerContext& c = m_context;
    auto writeEvidence = std::make_shared<CallbackEvidence>();
    const std::shared_ptr<RouteEventEvidence> evidence =
        c.operation ? c.operation->routeEventEvidence : nullptr;
    auto gate = std::make_shared<RouteChangeGate>();
    RouteChangeReconciler& reconciler = *c.parts.reconciler;
    const Operation::Listener muteListener = c.system->listenForMuteChange(
        device, reconciler.muteCallback(writeEvidence, evidence, gate, operationID, key));
    if (!muteListener)
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);
    const Operation::Listener topologyListener = c.system->listenForOutputTopologyChange(
        device, reconciler.routeChangeCallback(evidence, gate, operationID));
    if (!topologyListener) {
        muteListener->cancel();
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);
    }
    const auto cancelListeners = [&] {
        muteListener->cancel();
        topologyListener->cancel();
    };
    co_await c.nap(c.now() + c.timing.barrierPoll);

    std::optional<Device> current;
    if (c.isCurrent(operationID) && !c.stopRequestedOperationIDs.contains(operationID)) {
        const std::optional<Device> found =
            RecordingOutputObligations::matching(c.system->lookupOutput(key.outputUID), key);
        if (found && c.system->readMute(*found) == std::optional<bool>(true))
            current = found;
    }
    if (!current) {
        cancelListeners();
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);
    }
    if (writeEvidence->wasObserved()) {
        cancelListeners();
        if (transition)
            throw RouteAcquisitionError(std::nullopt);
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);
    }
    Entry entry = adopted;
    entry.operationID = operationID;
    entry.phase = JournalPhase::owned;
    try {
        if (!c.journal)
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        c.journal->upsert(entry);
    } catch (const std::exception&) {
        cancelListeners();
        throw RecordingOutputProtectionError(Code::recoveryBlocked);
    }
    c.operation->storeOwned(
        {key, *current, adopted.originalMuted, adopted.acquiredAt, muteListener, topologyListener});
}

} // namespace OrvoKeyboardHelper
