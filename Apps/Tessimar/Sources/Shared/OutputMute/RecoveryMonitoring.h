#pragma once

#include <CommonKit/TaskLauncher.h>
#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <Shared/OutputMute/RecoveryMuteEventGate.h>
#include <Shared/OutputMute/RouteChangeGate.h>
#include <Shared/OutputMute/RouteEventEvidence.h>
#include <Shared/OutputMute/RouteScopedEventEvidence.h>
#include <TessimarCore/Services/Audio/RecordingOutputListener.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// While recovery obligations stay open, watches the outputs so that recovery is tried again as soon as
// something changes: the default output, the device list, the current default output's format and
// liveness, and its mute; and tries again on a short series of timed retries. Callbacks run on the output
// system's thread, touch only the lock-guarded gates and evidence, and post the work to the worker's
// thread; a burst of route events makes at most one more pass, a burst of mute changes leaves only the
// newest. A user's mute of an output that recovery restored is accepted as the user's choice. On the
// worker's thread.
class RecoveryMonitoring {
public:
    explicit RecoveryMonitoring(RecordingOutputWorkerContext& context);

    // On: the missing listeners, the current default output's listeners, and a retry series unless one
    // runs. Adds nothing while the recovery evidence is blocked.
    void maintainRecoveryMonitoring();
    // Off: every listener and the retry series.
    void cancelRecoveryMonitoring();
    // Re-attaches the output-topology and mute listeners to the current default output, or removes them
    // when it cannot be identified or the evidence is blocked.
    void refreshRecoveryOutputTopologyListener();
    // Retires the mute listener and everything of its generation.
    void invalidateRecoveryMuteListener();

    // Route events seen by the monitor, overall and per route; the probes compare them across a wait.
    const RouteEventEvidence& routeEvidence() const { return *m_routeEvidence; }
    const RouteScopedEventEvidence& outputRouteEvidence() const { return *m_outputRouteEvidence; }
    // A topology drain is running or owed.
    bool topologyDrainActive() const { return m_topologyGate->isActive(); }

    // Read on the worker's thread (tests).
    bool isMonitoring() const { return m_defaultListener || m_deviceListListener; }
    bool watchesDefaultOutput() const { return m_outputTopologyListener && m_muteListener; }
    bool retrySeriesRunning() const { return m_retryTask.has_value(); }

private:
    std::function<void()> topologyCallback(std::optional<RecordingOutputRouteKey> key);
    std::function<void()> muteCallback(std::uint64_t generation, RecordingOutputRouteKey key);
    QCoro::Task<> drainRecoveryTopologyChanges();
    void startRecoveryMuteDrain(std::uint64_t generation);
    // One mute change of the watched output, after the route held still for a while.
    QCoro::Task<> recoveryMuteDidChange(RecoveryMuteEvent event, CommonKit::CancellationToken token);
    // The route the event is about, as it is now, when it still reads muted.
    bool stillMuted(const RecoveryMuteEvent& event);
    QCoro::Task<> runRetrySeries(std::uint64_t series, CommonKit::CancellationToken token);

    RecordingOutputWorkerContext& m_context;
    TessimarCore::RecordingOutputListenerHandle m_defaultListener;
    TessimarCore::RecordingOutputListenerHandle m_deviceListListener;
    TessimarCore::RecordingOutputListenerHandle m_outputTopologyListener;
    TessimarCore::RecordingOutputListenerHandle m_muteListener;
    std::optional<RecordingOutputRouteKey> m_monitoredRouteKey;
    std::uint64_t m_muteListenerGeneration = 0;
    std::optional<CommonKit::TaskHandle> m_muteDrainTask;
    std::optional<CommonKit::TaskHandle> m_retryTask;
    std::uint64_t m_retrySeries = 0;
    // Shared with the callbacks, which may run once more after the worker is gone.
    std::shared_ptr<RecoveryMuteEventGate> m_muteGate = std::make_shared<RecoveryMuteEventGate>();
    std::shared_ptr<RouteChangeGate> m_topologyGate = std::make_shared<RouteChangeGate>();
    std::shared_ptr<RouteEventEvidence> m_routeEvidence = std::make_shared<RouteEventEvidence>();
    std::shared_ptr<RouteScopedEventEvidence> m_outputRouteEvidence =
        std::make_shared<RouteScopedEventEvidence>();
};

} // namespace OrvoKeyboardHelper
