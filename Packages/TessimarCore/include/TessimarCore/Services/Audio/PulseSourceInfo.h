#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace TessimarCore {

// What the PulseAudio server says about one source (input device), read in one snapshot.
struct PulseSourceInfo {
    std::uint32_t index = 0;
    QString name;        // persistent; what preferences store
    QString description; // display name
    bool isMonitor = false;
    // The source's native sample spec: a pa_sample_format_t value, rate and channel count.
    int sampleFormat = -1;
    std::uint32_t sampleRate = 0;
    std::uint8_t channels = 0;
    // Device properties that tell the transport; empty when the source does not carry them.
    QString deviceBus;
    QString formFactor;
    QString deviceAPI;
    QString bluetoothProfile;

    friend bool operator==(const PulseSourceInfo&, const PulseSourceInfo&) = default;
};

} // namespace TessimarCore
