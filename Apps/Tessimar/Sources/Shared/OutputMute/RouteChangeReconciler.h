#pragma once

#include <Shared/OutputMute/CallbackEvidence.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <Shared/OutputMute/RouteChangeGate.h>
#include <Shared/OutputMute/RouteEventEvidence.h>

#include <QUuid>

#include <exception>
#include <functional>
#include <memory>

namespace OrvoKeyboardHelper {

// What an operation's listeners hear while it protects the output: a changed default output or route is
// protected in turn, a stable manual unmute ends the protection. The callbacks it makes run on the output
// system's thread, touch only the gates and evidence they hold, and post the work to the worker's thread;
// everything else runs there.
class RouteChangeReconciler {
public:
    explicit RouteChangeReconciler(RecordingOutputWorkerContext& context);

    // Re-acquisitions under way; the barriers confirm only at none and capture stop waits for none.
    int reconcileInFlight() const { return m_reconcileInFlight; }

    // Protects the output that is the default now, for a live operation. When that fails, a recording
    // under way goes on without the protection, one whose capture stopped meanwhile is left to its stop;
    // a start under way is told to fail (protectionLost).
    QCoro::Task<> reconcileDefaultOutputChange(QUuid operationID);
    // Until `deadline`: whether the user took the output back while the post-start barrier ran.
    QCoro::Task<bool> waitForPostStartManualOverride(QUuid operationID,
                                                     RecordingOutputClock::Instant deadline);

    // A default-output or topology listener's callback: marks `evidence` and drains under `gate`.
    std::function<void()> routeChangeCallback(std::shared_ptr<RouteEventEvidence> evidence,
                                              std::shared_ptr<RouteChangeGate> gate, QUuid operationID);
    // A mute listener's callback: marks `writeEvidence` (when given) and judges the change.
    std::function<void()> muteCallback(std::shared_ptr<CallbackEvidence> writeEvidence,
                                       std::shared_ptr<RouteEventEvidence> evidence,
                                       std::shared_ptr<RouteChangeGate> gate, QUuid operationID,
                                       RecordingOutputRouteKey key);

private:
    QCoro::Task<> muteDidChange(QUuid operationID, RecordingOutputRouteKey key, quint64 revision,
                                bool pending);
    QCoro::Task<bool> confirmsStableManualUnmute(QUuid operationID, RecordingOutputRouteKey key,
                                                 quint64 revision, bool pending);
    QCoro::Task<> abandonProtection(QUuid operationID, std::exception_ptr failure);
    void startRouteDrain(std::shared_ptr<RouteChangeGate> gate, QUuid operationID);
    QCoro::Task<> drainRouteChanges(std::shared_ptr<RouteChangeGate> gate, QUuid operationID);

    RecordingOutputWorkerContext& m_context;
    int m_reconcileInFlight = 0;
};

} // namespace OrvoKeyboardHelper
