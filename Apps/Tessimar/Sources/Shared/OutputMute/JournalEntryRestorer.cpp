#include "JournalEntryRestorer.h"

#include <Shared/OutputMute/CallbackEvidence.h>
#include <Shared/OutputMute/OutputStableStateProbes.h>
#include <Shared/OutputMute/RecordingOutputObligations.h>
#include <Shared/OutputMute/RecordingOutputRestoration.h>
#include <Shared/OutputMute/RecoveryMonitoring.h>

namespace OrvoKeyboardHelper {

using JournalPhase = OutputMuteRecoveryJournal::Phase;
using Stage = RecordingOutputRecoveryStabilityStage;

JournalEntryRestorer::JournalEntryRestorer(RecordingOutputWorkerContext& context)
    : m_context(context) {}

QCoro::Task<bool> JournalEntryRestorer::confirmedWrite(const Entry& entry, const Device& device,
                                                       RecordingOutputClock::Instant deadline) {
    RecordingOutputWorkerContext& c = m_context;
    auto evidence = std::make_shared<CallbackEvidence>();
    const TessimarCore::RecordingOutputListenerHandle listener =
        c.system->listenForMuteChange(device, [evidence] { evidence->markObserved(); });
    if (!listener)
        co_return false;
    bool accepted = false;
    {
        // Checked and written in one hold: the other program's worker cannot take the output between.
        const auto locked = c.journal ? c.journal->hold() : std::nullopt;
        if (!c.parts.obligations->recoveryMayMutate(entry)) {
            listener->cancel();
            co_return false;
        }
        c.parts.restoration->markRestorationWriteStarted(entry.operationID);
        accepted = c.system->writeMute(entry.originalMuted, device);
    }
    const bool confirmed =
        co_await c.parts.obligations->awaitMuteState(entry.originalMuted, device, evidence, deadline);
    listener->cancel();
    co_return accepted&& confirmed;
}

QCoro::Task<bool> JournalEntryRestorer::restoreStandardJournalEntry(Entry entry, Device device) {
    co_return co_await confirmedWrite(entry, device, m_context.now() + m_context.timing.muteCallbackDeadline);
}

QCoro::Task<bool>
JournalEntryRestorer::restoreBluetoothJournalEntry(Entry entry, RecordingOutputRouteKey key,
                                                   RecordingOutputClock::Instant passDeadline) {
    RecordingOutputWorkerContext& c = m_context;
    RecordingOutputObligations& obligations = *c.parts.obligations;
    OutputStableStateProbes& probes = *c.parts.probes;
    co_await c.stabilityStage(Stage::prewrite, key);
    if (!obligations.recoveryMayMutate(entry))
        co_return false;
    // Held still in the state the earlier run left, on exactly this profile.
    const std::optional<OutputStableStateProbes::StableOutputState> before =
        co_await probes.stableVisibleState(key, !entry.originalMuted, c.timing.conservativeRestoreHold,
                                           passDeadline);
    if (!before || !obligations.recoveryMayMutate(entry))
        co_return false;
    const std::optional<Device> device =
        RecordingOutputObligations::matching(c.system->lookupOutput(key.outputUID), key);
    if (!device || device->signature != before->device.signature)
        co_return false;
    const std::optional<bool> muted = c.system->readMute(*device);
    if (!muted || *muted == entry.originalMuted)
        co_return false;
    if (!co_await confirmedWrite(entry, *device,
                                 std::min(c.now() + c.timing.muteCallbackDeadline, passDeadline)))
        co_return false;
    {
        const auto locked = c.journal ? c.journal->hold() : std::nullopt;
        if (!obligations.recoveryMayMutate(entry) || !obligations.completeRestoredActivation(key, entry))
            co_return false;
    }
    const std::optional<Entry> current = obligations.currentJournalEntry(key);
    if (!current || current->phase != JournalPhase::restoredAwaitingDeparture ||
        current->operationID != entry.operationID)
        co_return false;
    RecoveryMonitoring& monitoring = *c.parts.monitoring;
    monitoring.invalidateRecoveryMuteListener();
    co_await c.stabilityStage(Stage::postwrite, key);
    // Holds its given back state on the same device, while the journal still holds the same entry.
    const std::optional<OutputStableStateProbes::StableOutputState> after =
        co_await probes.stableVisibleState(key, entry.originalMuted, c.timing.settlementStableWindow,
                                           passDeadline);
    if (after && after->device.signature == device->signature && obligations.recoveryEntryIsCurrent(*current))
        co_return true;
    monitoring.invalidateRecoveryMuteListener();
    co_return false;
}

} // namespace OrvoKeyboardHelper
