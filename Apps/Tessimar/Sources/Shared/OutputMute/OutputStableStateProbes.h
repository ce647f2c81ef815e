#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <Shared/OutputMute/RecordingOutputWorkerContext.h>
#include <TessimarCore/Services/Audio/RecordingOutputDevice.h>

#include <optional>

namespace OrvoKeyboardHelper {

// What recovery asks before it touches a route: is it settled? A route passing through a state (a headset
// switching profile, an output gone for a moment, a mute changing right now) fails every probe. The
// probes read and listen but write nothing; each listener lives for one call. On the worker's thread.
class OutputStableStateProbes {
public:
    using Device = TessimarCore::RecordingOutputDevice;
    using Duration = RecordingOutputTiming::Duration;
    using Instant = RecordingOutputClock::Instant;

    // An output state that stayed the same for the time asked.
    struct StableOutputState {
        Device device;
        bool muted = false;
    };

    explicit OutputStableStateProbes(RecordingOutputWorkerContext& context);

    // The route visible, with the same mute in two looks a poll apart and no route event between.
    QCoro::Task<std::optional<StableOutputState>> stableVisibleState(RecordingOutputRouteKey key);
    // The route exactly the same device, reading `expectedMuted`, untouched by any event for all of
    // `duration`; nothing at once when that does not fit before `deadline`.
    QCoro::Task<std::optional<StableOutputState>>
    stableVisibleState(RecordingOutputRouteKey key, bool expectedMuted, Duration duration, Instant deadline);
    // The route gone (or on another profile) in two looks a poll apart with no route event between; a
    // failed lookup is not a departure.
    QCoro::Task<bool> confirmsStableDeparture(RecordingOutputRouteKey key);

private:
    // The route's device and its mute now, when it is visible and readable.
    std::optional<StableOutputState> sample(const RecordingOutputRouteKey& key);
    // Departed, still here, or nothing when it cannot be told.
    std::optional<bool> sampleIsDeparture(const RecordingOutputRouteKey& key);

    RecordingOutputWorkerContext& m_context;
};

} // namespace OrvoKeyboardHelper
