#include "OutputMuteRecoveryPass.h"

#include <CommonKit/LogKit.h>
#include <Shared/OutputMute/JournalEntryRestorer.h>
#include <Shared/OutputMute/OutputStableStateProbes.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RecoveryMonitoring.h>

#include <limits>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory outputMuteRecoveryPassLog{QStringLiteral("RecordingOutput")};

using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Phase = RecordingOutputMuteWorker::Phase;
using Result = RecordingOutputRecoveryAttemptResult;
using TessimarCore::RecordingOutputLookupResult;

QString passEntryIdentity(const OutputMuteRecoveryJournal::Entry& entry) {
    return RecordingOutputObligations::journalEntryIdentity(entry);
}

} // namespace

OutputMuteRecoveryPass::OutputMuteRecoveryPass(RecordingOutputWorkerContext& context,
                                               std::optional<QUuid> excludingOperationID,
                                               bool forceVisibleRecovery)
    : m_context(context)
    , m_excludingOperationID(excludingOperationID)
    , m_forceVisibleRecovery(forceVisibleRecovery) {}

QCoro::Task<RecoveryAttempt> OutputMuteRecoveryPass::run() {
    RecordingOutputWorkerContext& c = m_context;
    if (!c.journal) {
        CommonKit::logError(QStringLiteral("Output recovery storage is unavailable"),
                            outputMuteRecoveryPassLog);
        co_return RecoveryAttempt{Result::evidenceBlocked, {}};
    }
    OutputMuteRecoveryJournal::Snapshot snapshot;
    try {
        snapshot = c.journal->load();
    } catch (const std::exception&) {
        CommonKit::logError(QStringLiteral("Unable to read output recovery state"),
                            outputMuteRecoveryPassLog);
        co_return RecoveryAttempt{Result::evidenceBlocked, {}};
    }
    if (snapshot.blocksProtectedCapture())
        co_return RecoveryAttempt{Result::evidenceBlocked, {}};
    if (snapshot.entries.isEmpty())
        co_return RecoveryAttempt{};
    m_deadline = c.now() + c.timing.recoveryAttemptDeadline;
    for (const Entry& entry : std::as_const(snapshot.entries))
        m_observed.insert(passEntryIdentity(entry), entry);
    for (const Entry& entry : std::as_const(snapshot.entries))
        co_await walk(entry);
    co_return finish();
}

QCoro::Task<> OutputMuteRecoveryPass::walk(Entry entry) {
    if (m_excludingOperationID && entry.operationID == *m_excludingOperationID) {
        keep(entry);
        co_return;
    }
    if (entry.phase == JournalPhase::prepared)
        co_return; // never reached a mute write: the merge removes it
    const RecordingOutputRouteKey key = *RecordingOutputObligations::routeKey(entry);
    if (!RecordingOutputObligations::isBluetooth(key)) {
        co_await standard(entry, key);
        co_return;
    }
    switch (entry.phase) {
    case JournalPhase::restoredAwaitingDeparture:
        co_await awaitingDeparture(entry, key);
        break;
    case JournalPhase::restoredAwaitingReactivation:
        co_await awaitingReactivation(entry, key);
        break;
    default:
        co_await bluetoothCheck(entry, entry, key);
        break;
    }
}

bool OutputMuteRecoveryPass::operationInTheWay(const Entry& entry) const {
    const std::optional<RecordingOutputOperation>& operation = m_context.operation;
    return operation && operation->protectsOutput &&
           (operation->phase != Phase::restoring || operation->id != entry.operationID);
}

void OutputMuteRecoveryPass::keepCurrentElse(const RecordingOutputRouteKey& key, const Entry& fallback) {
    keep(m_context.parts.obligations->currentJournalEntry(key).value_or(fallback));
}

void OutputMuteRecoveryPass::pickUp(const RecordingOutputRouteKey& key, const Entry& working) {
    const Entry latest = m_context.parts.obligations->currentJournalEntry(key).value_or(working);
    m_observed.insert(passEntryIdentity(latest), latest);
    keep(latest);
}

bool OutputMuteRecoveryPass::recordAttempt(Entry& working) {
    working.phase = JournalPhase::recoveryRequired;
    if (working.retryCount < std::numeric_limits<qint64>::max())
        ++working.retryCount;
    try {
        m_context.journal->upsert(working);
    } catch (const std::exception&) {
        return false;
    }
    m_observed.insert(passEntryIdentity(working), working);
    return true;
}

QCoro::Task<> OutputMuteRecoveryPass::standard(Entry entry, RecordingOutputRouteKey key) {
    RecordingOutputWorkerContext& c = m_context;
    RecordingOutputObligations& obligations = *c.parts.obligations;
    const std::optional<Device> device =
        RecordingOutputObligations::matching(c.system->lookupOutput(key.outputUID), key);
    const std::optional<bool> muted = device ? c.system->readMute(*device) : std::nullopt;
    if (!muted) {
        keep(entry);
        co_return;
    }
    if (*muted == entry.originalMuted)
        co_return; // already back: the merge removes it
    Entry working = entry;
    {
        // Judged and recorded in one hold: the other program's worker cannot change the entry between.
        const auto locked = c.journal->hold();
        if (operationInTheWay(entry) || !obligations.recoveryEntryIsCurrent(entry)) {
            keepCurrentElse(key, entry);
            co_return;
        }
        if (!recordAttempt(working)) {
            keep(working);
            co_return;
        }
    }
    if (!obligations.recoveryMayMutate(working)) {
        keepCurrentElse(key, working);
        co_return;
    }
    if (!co_await c.parts.restorer->restoreStandardJournalEntry(working, *device))
        keep(working);
}

QCoro::Task<> OutputMuteRecoveryPass::awaitingDeparture(Entry entry, RecordingOutputRouteKey key) {
    RecordingOutputWorkerContext& c = m_context;
    OutputStableStateProbes& probes = *c.parts.probes;
    Entry working = entry;
    if (co_await probes.confirmsStableDeparture(key)) {
        working.phase = JournalPhase::restoredAwaitingReactivation;
        // Only over the entry as the pass read it, in one hold with the check.
        const auto locked = c.journal->hold();
        if (!c.parts.obligations->recoveryEntryIsCurrent(entry)) {
            keepCurrentElse(key, entry);
            co_return;
        }
        try {
            c.journal->upsert(working);
            m_observed.insert(passEntryIdentity(working), working);
            keep(working);
        } catch (const std::exception&) {
            keep(m_observed.value(passEntryIdentity(working)));
        }
        co_return;
    }
    const std::optional<OutputStableStateProbes::StableOutputState> state =
        co_await probes.stableVisibleState(key);
    if (!state || state->muted == entry.originalMuted || !m_forceVisibleRecovery) {
        keep(entry);
        co_return;
    }
    // The user asked for it and the route is the default output: restore it again.
    const std::optional<Device> output = c.system->defaultOutput();
    if (!output || RecordingOutputRouteKey::classify(*output) != std::optional(key)) {
        keep(entry);
        co_return;
    }
    working.phase = JournalPhase::recoveryRequired;
    co_await bluetoothCheck(entry, working, key);
}

QCoro::Task<> OutputMuteRecoveryPass::awaitingReactivation(Entry entry, RecordingOutputRouteKey key) {
    const std::optional<OutputStableStateProbes::StableOutputState> state =
        co_await m_context.parts.probes->stableVisibleState(key);
    if (!state) {
        keep(entry);
        co_return;
    }
    if (state->muted == entry.originalMuted)
        co_return; // back in its recorded state: the merge removes it
    Entry working = entry;
    working.phase = JournalPhase::recoveryRequired;
    co_await bluetoothCheck(entry, working, key);
}

QCoro::Task<> OutputMuteRecoveryPass::bluetoothCheck(Entry loaded, Entry working,
                                                     RecordingOutputRouteKey key) {
    RecordingOutputWorkerContext& c = m_context;
    RecordingOutputObligations& obligations = *c.parts.obligations;
    const std::optional<OutputStableStateProbes::StableOutputState> state =
        co_await c.parts.probes->stableVisibleState(key);
    if (!state) {
        keep(working);
        co_return;
    }
    if (state->muted == working.originalMuted) {
        co_await confirmRecordedState(working, key, state->device);
        co_return;
    }
    {
        const auto locked = c.journal->hold();
        if (!obligations.recoveryMayMutate(loaded)) {
            keepCurrentElse(key, loaded);
            co_return;
        }
        if (!recordAttempt(working)) {
            keep(working);
            co_return;
        }
    }
    if (!obligations.recoveryMayMutate(working)) {
        keepCurrentElse(key, working);
        co_return;
    }
    co_await c.parts.restorer->restoreBluetoothJournalEntry(working, key, m_deadline);
    pickUp(key, working);
}

QCoro::Task<> OutputMuteRecoveryPass::confirmRecordedState(Entry working, RecordingOutputRouteKey key,
                                                           Device probed) {
    RecordingOutputWorkerContext& c = m_context;
    RecordingOutputObligations& obligations = *c.parts.obligations;
    co_await c.stabilityStage(RecordingOutputRecoveryStabilityStage::postwrite, key);
    const std::optional<OutputStableStateProbes::StableOutputState> held =
        co_await c.parts.probes->stableVisibleState(key, working.originalMuted,
                                                    c.timing.settlementStableWindow, m_deadline);
    const auto locked = c.journal->hold();
    if (operationInTheWay(working) || !obligations.recoveryEntryIsCurrent(working)) {
        keepCurrentElse(key, working);
        co_return;
    }
    if (held) {
        obligations.completeRestoredActivation(key, working);
    } else if (const std::optional<Device> device =
                   RecordingOutputObligations::matching(c.system->lookupOutput(key.outputUID), key);
               device && device->signature == probed.signature) {
        // It showed its recorded state and then left it on the same device: restored as far as recovery
        // goes, and its mute is no longer watched.
        const std::optional<bool> muted = c.system->readMute(*device);
        if (!muted || *muted != working.originalMuted) {
            obligations.completeRestoredActivation(key, working);
            c.parts.monitoring->invalidateRecoveryMuteListener();
        }
    }
    pickUp(key, working);
}

RecoveryAttempt OutputMuteRecoveryPass::unresolvedWith(const QList<Entry>& entries) {
    RecoveryAttempt attempt{Result::unresolved, {}};
    for (const Entry& entry : entries)
        if (const std::optional<RecordingOutputRouteKey> key = RecordingOutputObligations::routeKey(entry))
            attempt.unresolvedKeys.insert(*key);
    return attempt;
}

RecoveryAttempt OutputMuteRecoveryPass::finish() {
    RecordingOutputWorkerContext& c = m_context;
    // Read again and merged in one hold: what the other program's worker writes comes before or after.
    const auto locked = c.journal->hold();
    OutputMuteRecoveryJournal::Snapshot reloaded;
    try {
        reloaded = c.journal->load();
    } catch (const std::exception&) {
        return unresolvedWith(m_kept);
    }
    if (reloaded.blocksProtectedCapture())
        return RecoveryAttempt{Result::evidenceBlocked, {}};
    QHash<QString, Entry> kept;
    for (const Entry& entry : std::as_const(m_kept))
        kept.insert(passEntryIdentity(entry), entry);
    QList<Entry> merged;
    for (const Entry& entry : std::as_const(reloaded.entries)) {
        const QString id = passEntryIdentity(entry);
        const auto observed = m_observed.constFind(id);
        if (observed == m_observed.constEnd() || *observed != entry) {
            merged.append(entry); // not the pass's to decide: another writer changed it meanwhile
            continue;
        }
        if (const auto decided = kept.constFind(id); decided != kept.constEnd())
            merged.append(*decided);
    }
    try {
        c.journal->replaceEntries(merged);
    } catch (const std::exception&) {
        return unresolvedWith(m_kept);
    }
    return merged.isEmpty() ? RecoveryAttempt{} : unresolvedWith(merged);
}

} // namespace OrvoKeyboardHelper
