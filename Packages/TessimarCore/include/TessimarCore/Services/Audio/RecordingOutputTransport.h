#pragma once

namespace TessimarCore {

// How an output device is attached, as far as muting it during a recording cares.
enum class RecordingOutputTransport {
    unknown, // a bus we do not classify
    builtIn,
    pci,
    usb,
    fireWire,
    hdmi,
    displayPort,
    virtualDevice, // no hardware: null, combine, remap and network sinks
    bluetooth,
    bluetoothLE,
};

} // namespace TessimarCore
