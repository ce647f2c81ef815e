#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/OutputMuteRecoveryJournal.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <TessimarCore/Services/Audio/RecordingOutputDevice.h>

namespace OrvoKeyboardHelper {

// Puts one journal entry's output back to the mute state it had before a recording muted it, for the
// recovery pass: one write, confirmed by the output's own callback and a read. A Bluetooth output is
// written only after it held still for a while in the state the earlier run left, and must hold its given
// back state afterwards. Nothing is journalled before the write; a restore never throws. On the worker's
// thread.
class JournalEntryRestorer {
public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Entry = OutputMuteRecoveryJournal::Entry;

    explicit JournalEntryRestorer(RecordingOutputWorkerContext& context);

    // The write was accepted and confirmed; the journal is left to the pass.
    QCoro::Task<bool> restoreStandardJournalEntry(Entry entry, Device device);
    // The output was restored, its entry moved to restoredAwaitingDeparture, and it stayed so.
    QCoro::Task<bool> restoreBluetoothJournalEntry(Entry entry, RecordingOutputRouteKey key,
                                                   RecordingOutputClock::Instant passDeadline);

private:
    // Writes `muted` and waits, until `deadline`, for its callback and a read that shows it.
    QCoro::Task<bool> confirmedWrite(const Entry& entry, const Device& device,
                                     RecordingOutputClock::Instant deadline);

    RecordingOutputWorkerContext& m_context;
};

} // namespace OrvoKeyboardHelper
