#include "RecordingOutputTransfer.h"

#include <Shared/OutputMute/Models/RecordingOutputProtectionError.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RecordingOutputRestoration.h>
#include <Shared/OutputMute/RouteChangeReconciler.h>

#include <QHash>

namespace OrvoKeyboardHelper {

namespace {

using Code = RecordingOutputProtectionError::Code;
using Entry = OutputMuteRecoveryJournal::Entry;
using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Operation = RecordingOutputOperation;
using Phase = RecordingOutputMuteWorker::Phase;
using TessimarCore::RecordingOutputLookupResult;

} // namespace

RecordingOutputTransfer::RecordingOutputTransfer(RecordingOutputWorkerContext& context)
    : m_context(context) {}

bool RecordingOutputTransfer::restoringOperationCanTransfer(const Operation& operation) {
    const RecordingOutputRestoration& restoration = *m_context.parts.restoration;
    if (operation.phase != Phase::restoring || !restoration.inFlight() || restoration.writeStarted() ||
        operation.manualOverrideObserved)
        return false;
    for (const Operation::OwnedOutput& output : operation.owned) {
        const std::optional<TessimarCore::RecordingOutputDevice> found = RecordingOutputObligations::matching(
            m_context.system->lookupOutput(output.routeKey.outputUID), output.routeKey);
        if (!found)
            continue;
        if (found->signature != output.device.signature ||
            m_context.system->readMute(*found) != std::optional<bool>(true))
            return false;
    }
    if (!m_context.journal)
        return false;
    try {
        return RecordingOutputObligations::predecessorJournalIsClosed(m_context.journal->load(), operation.id,
                                                                      operation.transferableRouteKeys());
    } catch (const std::exception&) {
        return false;
    }
}

void RecordingOutputTransfer::transfer(Operation& operation, const RecordingOutputProtectionRequest& request,
                                       bool requireClosedJournal) {
    RecordingOutputWorkerContext& c = m_context;
    RouteChangeReconciler& reconciler = *c.parts.reconciler;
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
        Operation::Listener mute = c.system->listenForMuteChange(
            output.device, reconciler.muteCallback(nullptr, evidence, gate, successorID, output.routeKey));
        if (!mute) {
            cancelNew();
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        }
        muteListeners.insert(output.routeKey, mute);
        Operation::Listener topology = c.system->listenForOutputTopologyChange(
            output.device, reconciler.routeChangeCallback(evidence, gate, successorID));
        if (!topology) {
            cancelNew();
            throw RecordingOutputProtectionError(Code::muteBarrierFailed);
        }
        topologyListeners.insert(output.routeKey, topology);
    }
    auto defaultGate = std::make_shared<RouteChangeGate>();
    defaultListener = c.system->listenForDefaultOutputChange(
        reconciler.routeChangeCallback(evidence, defaultGate, successorID));
    if (!defaultListener) {
        cancelNew();
        throw RecordingOutputProtectionError(Code::muteBarrierFailed);
    }

    // The obligations move to the successor in place, in one durable write.
    const QSet<RecordingOutputRouteKey> transferable = operation.transferableRouteKeys();
    try {
        if (!c.journal)
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        // Read and rewritten in one hold: no other program's write falls between.
        const auto locked = c.journal->hold();
        const OutputMuteRecoveryJournal::Snapshot snapshot = c.journal->load();
        if (snapshot.blocksProtectedCapture())
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        if (requireClosedJournal &&
            !RecordingOutputObligations::predecessorJournalIsClosed(snapshot, operation.id, transferable))
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        QList<Entry> entries = snapshot.entries;
        QSet<RecordingOutputRouteKey> transferred;
        for (Entry& entry : entries) {
            const std::optional<RecordingOutputRouteKey> key = RecordingOutputObligations::routeKey(entry);
            if (!key || entry.operationID != operation.id)
                continue;
            const Operation::OwnedOutput* output = operation.findOwned(*key);
            if (!output || output->originalMuted)
                continue;
            entry = Entry{
                successorID, key->outputUID, key->profile, false, JournalPhase::owned, output->acquiredAt, 0};
            transferred.insert(*key);
        }
        if (transferred != transferable)
            throw RecordingOutputProtectionError(Code::recoveryBlocked);
        // Reads the journal again: evidence set aside meanwhile blocks the write.
        c.journal->replaceEntries(entries);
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

} // namespace OrvoKeyboardHelper
