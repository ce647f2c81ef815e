#pragma once

#include <Shared/OutputMute/CallbackEvidence.h>
#include <Shared/OutputMute/Models/RecordingBluetoothOutputContext.h>
#include <Shared/OutputMute/Models/RecordingOutputRecoveryStatus.h>
#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboardHelper {

// The questions the output-mute worker asks of the journal and of the outputs as they are now: which
// obligations are open and whose they are, whether a recorded output needs its state back, whether
// recovery may touch an entry, and the recovery status the session shows. Only
// completeRestoredActivation() writes, and only the journal. On the worker's thread.
class RecordingOutputObligations {
public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Entry = OutputMuteRecoveryJournal::Entry;
    using Instant = RecordingOutputClock::Instant;

    explicit RecordingOutputObligations(RecordingOutputWorkerContext& context);

    static bool isBluetooth(const RecordingOutputRouteKey& key) {
        return key.profile != RecordingOutputRouteProfile::standard;
    }
    // One obligation's name whatever operation holds it: the output, a NUL, and the profile ("legacy"
    // for an entry without one).
    static QString journalEntryIdentity(const Entry& entry);
    // The entry's route, when it has a profile.
    static std::optional<RecordingOutputRouteKey> routeKey(const Entry& entry);
    // The found device, when `found` names one that classifies to exactly `key`.
    static std::optional<Device> matching(const TessimarCore::RecordingOutputLookupResult& found,
                                          const RecordingOutputRouteKey& key);

    RecordingBluetoothOutputContext currentBluetoothOutputContext();
    // Why other output cannot be kept quiet on `device`, as the log's word: "unsupported_standard_output",
    // a standard route whose mute cannot be set, or "unclassified_output", an output on a bus no route
    // profile covers (its route cannot be told from another, so it is never muted). Nothing when it can.
    std::optional<QString> unprotectableOutputReason(const Device& device);
    // The default output is still `device`, and other output cannot be kept quiet on it.
    bool isUnprotectableOutputCurrent(const Device& device);
    // Another operation's entry for the route; true when the journal cannot tell.
    bool hasJournalObligation(const RecordingOutputRouteKey& key, const QUuid& excluding);
    // An entry whose output is visible and still needs its state back, or evidence nobody can act on.
    bool hasVisibleUnresolvedRecoveryObligation();
    bool journalEntryRequiresImmediateRecovery(const Entry& entry, const Device& visible);
    // Also a restored Bluetooth route, still active, showing another state than before the recording.
    bool journalEntryIsActionableRecovery(const Entry& entry, const Device& visible);
    // The journal records each of the predecessor's `transferable` routes once, and nothing else of it.
    static bool predecessorJournalIsClosed(const OutputMuteRecoveryJournal::Snapshot& snapshot,
                                           const QUuid& predecessorID,
                                           const QSet<RecordingOutputRouteKey>& transferable);
    // The journal still holds exactly this entry for its output and profile.
    bool recoveryEntryIsCurrent(const Entry& entry);
    // The journal's entry for the route now.
    std::optional<Entry> currentJournalEntry(const RecordingOutputRouteKey& key);
    // Recovery may write the entry's output: no protecting operation is in the way (one that restores
    // may only have its own entries touched) and the entry is current.
    bool recoveryMayMutate(const Entry& entry);
    // The route's mute was undone: a standard entry goes, a Bluetooth one waits for its route to
    // leave. False, with the recovery left unresolved, when the journal could not take it.
    bool completeRestoredActivation(const RecordingOutputRouteKey& key, Entry entry);
    // A mute write confirmed: its callback arrived and a read then shows `muted`, before `deadline`.
    QCoro::Task<bool> awaitMuteState(bool muted, Device device, std::shared_ptr<CallbackEvidence> evidence,
                                     Instant deadline);
    RecordingOutputRecoveryStatus currentRecoveryStatus();

    static constexpr qsizetype journalCapacity = 32;

private:
    RecordingOutputWorkerContext& m_context;
};

} // namespace OrvoKeyboardHelper
