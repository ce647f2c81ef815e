#pragma once

#include <Shared/OutputMute/CallbackEvidence.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <Shared/OutputMute/WaiterQueue.h>

#include <QUuid>

namespace OrvoKeyboardHelper {

// Takes the current default output for the current operation: settles another operation's obligation
// on the same route, listens to the output, journals the mute intent, mutes, confirms by callback and
// read, and records the output as owned. An output already muted is recorded and left alone. Nothing is
// written to the output before the journal holds it; a write that cannot be confirmed is rolled back
// and the journal says what is left. Acquisitions run one at a time. On the worker's thread.
class DefaultOutputAcquisition {
public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Entry = OutputMuteRecoveryJournal::Entry;
    using Instant = RecordingOutputClock::Instant;

    explicit DefaultOutputAcquisition(RecordingOutputWorkerContext& context);

    // Throws RouteAcquisitionError when nothing was written and a retry may succeed, otherwise
    // RecordingOutputProtectionError.
    QCoro::Task<> acquireCurrentDefault(QUuid operationID, Instant deadline);

private:
    QCoro::Task<> acquireInLine(QUuid operationID, Instant deadline);
    // One recovery pass; then no other operation may still hold the route.
    QCoro::Task<> settleForeignObligation(RecordingOutputRouteKey key, QUuid operationID);
    QCoro::Task<> rollBackMute(Entry entry, RecordingOutputRouteKey key, Device device,
                               std::shared_ptr<CallbackEvidence> evidence, Instant deadline);
    // Takes over a muted Bluetooth output that another operation's entry still owes.
    QCoro::Task<> adoptMutedBluetoothObligation(Entry adopted, RecordingOutputRouteKey key, Device device,
                                                QUuid operationID, bool transition);

    RecordingOutputWorkerContext& m_context;
    bool m_inFlight = false;
    WaiterQueue m_waiters;
};

} // namespace OrvoKeyboardHelper
