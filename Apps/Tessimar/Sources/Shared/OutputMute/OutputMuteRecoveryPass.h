#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/OutputMuteRecovery.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <TessimarCore/Services/Audio/RecordingOutputDevice.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace OrvoKeyboardHelper {

// One recovery pass over the journal, from its first read to its merged write; made for the pass and
// dropped after it. Each entry is settled (its output back in its recorded state: removed), restored now
// (nothing else owns it), or kept for a later pass (absent, on another route, unreadable, owned by a live
// recording, a Bluetooth route still to leave or come back). The final write replaces or removes only
// entries still exactly as the pass last saw them, so what the worker wrote while the pass waited stays.
class OutputMuteRecoveryPass {
public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Entry = OutputMuteRecoveryJournal::Entry;

    OutputMuteRecoveryPass(RecordingOutputWorkerContext& context, std::optional<QUuid> excludingOperationID,
                           bool forceVisibleRecovery);
    OutputMuteRecoveryPass(const OutputMuteRecoveryPass&) = delete;
    OutputMuteRecoveryPass& operator=(const OutputMuteRecoveryPass&) = delete;

    QCoro::Task<RecoveryAttempt> run();

private:
    QCoro::Task<> walk(Entry entry);
    QCoro::Task<> standard(Entry entry, RecordingOutputRouteKey key);
    QCoro::Task<> awaitingDeparture(Entry entry, RecordingOutputRouteKey key);
    QCoro::Task<> awaitingReactivation(Entry entry, RecordingOutputRouteKey key);
    // `loaded` as read at the start; `working` with what the pass changed in memory.
    QCoro::Task<> bluetoothCheck(Entry loaded, Entry working, RecordingOutputRouteKey key);
    // The route already shows its recorded state: confirms it holds there.
    QCoro::Task<> confirmRecordedState(Entry working, RecordingOutputRouteKey key, Device probed);
    RecoveryAttempt finish();

    // A protecting operation other than the one restoring this entry owns the output.
    bool operationInTheWay(const Entry& entry) const;
    void keep(const Entry& entry) { m_kept.append(entry); }
    // The journal's entry for the route now, else `fallback`.
    void keepCurrentElse(const RecordingOutputRouteKey& key, const Entry& fallback);
    // What a Bluetooth completion or restore left in the journal.
    void pickUp(const RecordingOutputRouteKey& key, const Entry& working);
    // Writes the entry with one attempt more; false when the journal refused it.
    bool recordAttempt(Entry& working);
    static RecoveryAttempt unresolvedWith(const QList<Entry>& entries);

    RecordingOutputWorkerContext& m_context;
    const std::optional<QUuid> m_excludingOperationID;
    const bool m_forceVisibleRecovery;
    RecordingOutputClock::Instant m_deadline{};
    QHash<QString, Entry> m_observed; // by identity: the version last known to be in the journal
    QList<Entry> m_kept;
};

} // namespace OrvoKeyboardHelper
