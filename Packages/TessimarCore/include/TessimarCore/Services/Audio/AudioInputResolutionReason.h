#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// Why a recording input was chosen; the raw values are the case names.
enum class AudioInputResolutionReason {
    explicitDevice,
    systemDefaultUsable,
    avoidedBluetoothSystemDefault,
    bluetoothSystemDefaultWithoutBuiltInFallback,
    explicitDeviceMissing,
    clamshellFallback,
    explicitDeviceMissingClamshellFallback,
};

QString rawValue(AudioInputResolutionReason reason);
std::optional<AudioInputResolutionReason> audioInputResolutionReasonFromRawValue(const QString& rawValue);

} // namespace TessimarCore
