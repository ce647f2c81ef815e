#pragma once

namespace TessimarCore {

// What the containing program's cold-launch recovery of a lost outcome state gave.
enum class CaptureControlColdLaunchRecoveryResult {
    notNeeded,
    recovered,
    unsafeLiveEvidence,
    storageUnavailable
};

} // namespace TessimarCore
