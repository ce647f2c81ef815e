#pragma once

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

} // namespace OrvoKeyboardHelper
