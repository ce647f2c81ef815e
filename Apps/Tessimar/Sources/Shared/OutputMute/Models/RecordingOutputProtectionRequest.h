#pragma once

#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>

#include <QUuid>

namespace OrvoKeyboardHelper {

// What a recording asks of the output protection: its operation, whether to mute other output, and what
// kind of microphone it records from.
struct RecordingOutputProtectionRequest {
    QUuid operationID;
    bool enabled = false;
    TessimarCore::AudioInputTransportClass inputTransport = TessimarCore::AudioInputTransportClass::unknown;
};

} // namespace OrvoKeyboardHelper
