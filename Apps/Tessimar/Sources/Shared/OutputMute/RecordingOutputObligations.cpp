#include "RecordingOutputObligations.h"

#include <TessimarCore/Services/Audio/RecordingOutputTransport.h>

namespace OrvoKeyboardHelper {

using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Phase = RecordingOutputMuteWorker::Phase;
using TessimarCore::RecordingOutputLookupResult;
using TessimarCore::RecordingOutputMuteCapability;

RecordingOutputObligations::RecordingOutputObligations(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QString RecordingOutputObligations::journalEntryIdentity(const Entry& entry) {
    // The UID as the journal compares it.
    return entry.outputUID.normalized(QString::NormalizationForm_C) + QChar(0) +
           (entry.routeProfile ? routeProfileName(*entry.routeProfile) : QStringLiteral("legacy"));
}

std::optional<RecordingOutputRouteKey> RecordingOutputObligations::routeKey(const Entry& entry) {
    if (!entry.routeProfile)
        return std::nullopt;
    return RecordingOutputRouteKey{entry.outputUID, *entry.routeProfile};
}

std::optional<RecordingOutputObligations::Device>
RecordingOutputObligations::matching(const RecordingOutputLookupResult& found,
                                     const RecordingOutputRouteKey& key) {
    if (found.kind != RecordingOutputLookupResult::Kind::present || !found.device ||
        RecordingOutputRouteKey::classify(*found.device) != std::optional(key))
        return std::nullopt;
    return found.device;
}

RecordingBluetoothOutputContext RecordingOutputObligations::currentBluetoothOutputContext() {
    const std::optional<Device> device = m_context.system->defaultOutput();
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

std::optional<QString> RecordingOutputObligations::unprotectableOutputReason(const Device& device) {
    using TessimarCore::RecordingOutputTransport;
    const std::optional<RecordingOutputRouteKey> key = RecordingOutputRouteKey::classify(device);
    if (key && key->profile == RecordingOutputRouteProfile::standard &&
        m_context.system->muteCapability(device) == RecordingOutputMuteCapability::unsupported)
        return QStringLiteral("unsupported_standard_output");
    // Only a known bus that no profile covers: an output that is gone, or whose transport cannot be read
    // right now, may classify a moment later (a headset between profiles).
    if (!key && device.signature.isAlive != false &&
        device.signature.transport == std::optional(RecordingOutputTransport::unknown))
        return QStringLiteral("unclassified_output");
    return std::nullopt;
}

bool RecordingOutputObligations::isUnprotectableOutputCurrent(const Device& device) {
    const std::optional<Device> current = m_context.system->defaultOutput();
    return current && *current == device && unprotectableOutputReason(*current);
}

bool RecordingOutputObligations::hasJournalObligation(const RecordingOutputRouteKey& key,
                                                      const QUuid& excluding) {
    if (!m_context.journal)
        return true;
    try {
        for (const Entry& entry : m_context.journal->load().entries)
            if (entry.outputUID == key.outputUID && entry.routeProfile == key.profile &&
                entry.operationID != excluding)
                return true;
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

bool RecordingOutputObligations::hasVisibleUnresolvedRecoveryObligation() {
    if (!m_context.journal)
        return true;
    OutputMuteRecoveryJournal::Snapshot snapshot;
    try {
        snapshot = m_context.journal->load();
    } catch (const std::exception&) {
        return true;
    }
    if (snapshot.blocksProtectedCapture())
        return true;
    for (const Entry& entry : std::as_const(snapshot.entries)) {
        const RecordingOutputLookupResult found = m_context.system->lookupOutput(entry.outputUID);
        if (found.kind == RecordingOutputLookupResult::Kind::present && found.device &&
            journalEntryRequiresImmediateRecovery(entry, *found.device))
            return true;
    }
    return false;
}

bool RecordingOutputObligations::journalEntryRequiresImmediateRecovery(const Entry& entry,
                                                                       const Device& visible) {
    const std::optional<RecordingOutputRouteKey> entryKey = routeKey(entry);
    if (entry.phase == JournalPhase::prepared || !entryKey ||
        RecordingOutputRouteKey::classify(visible) != entryKey)
        return false;
    switch (entry.phase) {
    case JournalPhase::mutationStarted:
    case JournalPhase::owned:
    case JournalPhase::recoveryRequired:
    case JournalPhase::restoring:
        return true;
    case JournalPhase::restoredAwaitingDeparture:
        if (isBluetooth(*entryKey))
            return false;
        [[fallthrough]];
    case JournalPhase::restoredAwaitingReactivation: {
        const std::optional<bool> muted = m_context.system->readMute(visible);
        return !muted || *muted != entry.originalMuted;
    }
    case JournalPhase::prepared:
        break;
    }
    return false;
}

bool RecordingOutputObligations::journalEntryIsActionableRecovery(const Entry& entry, const Device& visible) {
    if (journalEntryRequiresImmediateRecovery(entry, visible))
        return true;
    const std::optional<RecordingOutputRouteKey> entryKey = routeKey(entry);
    if (entry.phase != JournalPhase::restoredAwaitingDeparture || !entryKey || !isBluetooth(*entryKey) ||
        RecordingOutputRouteKey::classify(visible) != entryKey)
        return false;
    const std::optional<bool> muted = m_context.system->readMute(visible);
    return !muted || *muted != entry.originalMuted;
}

bool RecordingOutputObligations::predecessorJournalIsClosed(
    const OutputMuteRecoveryJournal::Snapshot& snapshot, const QUuid& predecessorID,
    const QSet<RecordingOutputRouteKey>& transferable) {
    QSet<RecordingOutputRouteKey> keys;
    qsizetype count = 0;
    for (const Entry& entry : snapshot.entries) {
        if (entry.operationID != predecessorID || entry.phase == JournalPhase::prepared)
            continue;
        const std::optional<RecordingOutputRouteKey> key = routeKey(entry);
        if (!key)
            return false;
        keys.insert(*key);
        ++count;
    }
    return keys.size() == count && keys == transferable;
}

bool RecordingOutputObligations::recoveryEntryIsCurrent(const Entry& entry) {
    if (!m_context.journal)
        return false;
    try {
        for (const Entry& stored : m_context.journal->load().entries)
            if (stored.sameIdentity(entry))
                return stored == entry;
    } catch (const std::exception&) {
    }
    return false;
}

std::optional<RecordingOutputObligations::Entry>
RecordingOutputObligations::currentJournalEntry(const RecordingOutputRouteKey& key) {
    if (!m_context.journal)
        return std::nullopt;
    try {
        for (const Entry& stored : m_context.journal->load().entries)
            if (stored.outputUID == key.outputUID && stored.routeProfile == key.profile)
                return stored;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool RecordingOutputObligations::recoveryMayMutate(const Entry& entry) {
    const std::optional<RecordingOutputOperation>& operation = m_context.operation;
    if (operation && operation->protectsOutput &&
        (operation->phase != Phase::restoring || operation->id != entry.operationID))
        return false;
    return recoveryEntryIsCurrent(entry);
}

bool RecordingOutputObligations::completeRestoredActivation(const RecordingOutputRouteKey& key, Entry entry) {
    if (!m_context.journal) {
        m_context.unresolvedRecovery = true;
        return false;
    }
    try {
        if (isBluetooth(key)) {
            entry.phase = JournalPhase::restoredAwaitingDeparture;
            m_context.journal->upsert(entry);
        } else {
            m_context.journal->remove(key.outputUID, RecordingOutputRouteProfile::standard);
        }
        return true;
    } catch (const std::exception&) {
        m_context.unresolvedRecovery = true;
        return false;
    }
}

QCoro::Task<bool> RecordingOutputObligations::awaitMuteState(bool muted, Device device,
                                                             std::shared_ptr<CallbackEvidence> evidence,
                                                             Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    // The callback wakes the wait at once; the poll stays for a read that lags behind its callback.
    auto wake = std::make_shared<CommonKit::CancellationSource>();
    evidence->onNextMark(
        [inbox = c.inbox, wake] { inbox->post([wake](RecordingOutputWorkerContext&) { wake->cancel(); }); });
    for (;;) {
        if (c.now() >= deadline || c.shutdown.isCancelled())
            co_return false;
        const bool observed = evidence->wasObserved();
        if (observed && c.system->readMute(device) == std::optional<bool>(muted))
            co_return true;
        try {
            co_await c.clock->sleepUntil(c.now() + c.timing.barrierPoll,
                                         observed ? c.shutdown.token() : wake->token());
        } catch (const CommonKit::CancelledError&) {
        }
    }
}

RecordingOutputRecoveryStatus RecordingOutputObligations::currentRecoveryStatus() {
    if (m_context.recoveryEvidenceBlocked)
        return RecordingOutputRecoveryStatus::blockedEvidence;
    const std::optional<RecordingOutputOperation>& operation = m_context.operation;
    if (operation && (operation->phase == Phase::preparing || operation->phase == Phase::prepared ||
                      operation->phase == Phase::capturing))
        return RecordingOutputRecoveryStatus::none;
    std::optional<OutputMuteRecoveryJournal::Snapshot> snapshot;
    if (m_context.journal) {
        try {
            snapshot = m_context.journal->load();
        } catch (const std::exception&) {
        }
    }
    const bool full = snapshot && snapshot->entries.size() >= journalCapacity;
    const RecordingOutputRecoveryStatus fallback =
        full ? RecordingOutputRecoveryStatus::capacityBlocked : RecordingOutputRecoveryStatus::none;
    // The default output only tells an owned output or an entry apart from the rest: without either, the
    // server is not asked.
    if ((!operation || operation->owned.isEmpty()) && (!snapshot || snapshot->entries.isEmpty()))
        return fallback;
    const std::optional<Device> device = m_context.system->defaultOutput();
    const std::optional<RecordingOutputRouteKey> key =
        device ? RecordingOutputRouteKey::classify(*device) : std::nullopt;
    if (!key)
        return fallback;
    if (operation) {
        if (const RecordingOutputOperation::OwnedOutput* owned = operation->findOwned(*key);
            owned && !owned->originalMuted)
            return RecordingOutputRecoveryStatus::recoverable;
    }
    if (!snapshot)
        return RecordingOutputRecoveryStatus::none;
    for (const Entry& entry : std::as_const(snapshot->entries))
        if (journalEntryIsActionableRecovery(entry, *device))
            return RecordingOutputRecoveryStatus::recoverable;
    return fallback;
}

} // namespace OrvoKeyboardHelper
