#pragma once

#include <TessimarCore/Models/KeyboardSession/CaptureCancelSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStartSignal.h>
#include <TessimarCore/Models/KeyboardSession/CaptureStopSignal.h>
#include <TessimarCore/Models/KeyboardSession/KeyboardLaunchCaptureSessionFenceRecord.h>

#include <optional>

namespace TessimarCore {

// The three capture signal slots read as one consistent picture, with the startup fence record of the
// pending start when that start demands the fence and the outcome document holds one.
struct CaptureControlSignalSnapshot {
    std::optional<CaptureStartSignal> start;
    std::optional<CaptureStopSignal> stop;
    std::optional<CaptureCancelSignal> cancel;
    std::optional<KeyboardLaunchCaptureSessionFenceRecord> startFence;

    friend bool operator==(const CaptureControlSignalSnapshot&,
                           const CaptureControlSignalSnapshot&) = default;
};

// `available` with a snapshot, or `unavailable` (nothing) when no consistent picture could be formed.
using CaptureControlSignalObservation = std::optional<CaptureControlSignalSnapshot>;

} // namespace TessimarCore
