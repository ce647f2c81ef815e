#pragma once

#include <TessimarCore/Services/Audio/AudioInputDevice.h>
#include <TessimarCore/Services/Audio/AudioInputResolutionReason.h>

#include <optional>

namespace TessimarCore {

// The device a recording uses, the system default it was chosen against, a Bluetooth default that was
// passed over, and why.
struct AudioInputResolution {
    AudioInputDevice device;
    std::optional<AudioInputDevice> systemDefault;
    std::optional<AudioInputDevice> avoidedBluetoothDevice;
    AudioInputResolutionReason reason = AudioInputResolutionReason::systemDefaultUsable;

    friend bool operator==(const AudioInputResolution&, const AudioInputResolution&) = default;
};

} // namespace TessimarCore
