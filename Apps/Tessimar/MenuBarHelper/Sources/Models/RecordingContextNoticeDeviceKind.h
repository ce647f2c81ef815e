#pragma once

#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>

namespace OrvoKeyboardHelper {

// The kind of microphone a recording uses, as the notices name it.
enum class RecordingContextNoticeDeviceKind {
    builtIn,
    bluetoothClassic,
    bluetoothLE,
    usbOrExternal,
    unknown
};

constexpr bool isBluetooth(RecordingContextNoticeDeviceKind kind) {
    return kind == RecordingContextNoticeDeviceKind::bluetoothClassic ||
           kind == RecordingContextNoticeDeviceKind::bluetoothLE;
}

// The kind a recording's input transport is named by, one to one.
constexpr RecordingContextNoticeDeviceKind
recordingContextNoticeDeviceKind(TessimarCore::AudioInputTransportClass transport) {
    using TessimarCore::AudioInputTransportClass;
    switch (transport) {
    case AudioInputTransportClass::builtIn:
        return RecordingContextNoticeDeviceKind::builtIn;
    case AudioInputTransportClass::bluetoothClassic:
        return RecordingContextNoticeDeviceKind::bluetoothClassic;
    case AudioInputTransportClass::bluetoothLE:
        return RecordingContextNoticeDeviceKind::bluetoothLE;
    case AudioInputTransportClass::external:
        return RecordingContextNoticeDeviceKind::usbOrExternal;
    case AudioInputTransportClass::unknown:
        break;
    }
    return RecordingContextNoticeDeviceKind::unknown;
}

} // namespace OrvoKeyboardHelper
