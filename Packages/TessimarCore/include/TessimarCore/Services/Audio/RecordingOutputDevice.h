#pragma once

#include <TessimarCore/Services/Audio/RecordingOutputTransport.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace TessimarCore {

// One output device as read at one moment. Each signature field is empty when its read failed.
struct RecordingOutputDevice {
    struct Signature {
        std::optional<RecordingOutputTransport> transport;
        std::optional<double> sampleRate;
        std::optional<std::uint32_t> outputChannels;
        std::optional<bool> isAlive;

        friend bool operator==(const Signature&, const Signature&) = default;
    };

    std::uint32_t id = 0; // the server's handle of the device now (a sink index)
    QString uid;          // stable across reconnections and, for Bluetooth, profile switches
    Signature signature;

    friend bool operator==(const RecordingOutputDevice&, const RecordingOutputDevice&) = default;
};

} // namespace TessimarCore
