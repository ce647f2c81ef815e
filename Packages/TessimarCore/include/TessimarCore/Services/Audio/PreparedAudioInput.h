#pragma once

#include <TessimarCore/Services/Audio/AudioInputResolutionReason.h>
#include <TessimarCore/Services/Audio/AudioInputSelectionPreferenceKind.h>
#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>

#include <QString>
#include <QUuid>

#include <cstdint>

namespace TessimarCore {

// The input bound to one recording operation. The recorder records from exactly this device and checks
// before it starts that the device's identifier still matches.
struct PreparedAudioInput {
    QUuid operationID;
    AudioInputSelectionPreferenceKind selectedPreferenceKind =
        AudioInputSelectionPreferenceKind::systemDefault;
    std::uint32_t deviceID = 0;
    QString deviceUID;
    QString deviceName;
    AudioInputResolutionReason resolutionReason = AudioInputResolutionReason::systemDefaultUsable;
    AudioInputTransportClass transportClass = AudioInputTransportClass::unknown;

    friend bool operator==(const PreparedAudioInput&, const PreparedAudioInput&) = default;
};

} // namespace TessimarCore
