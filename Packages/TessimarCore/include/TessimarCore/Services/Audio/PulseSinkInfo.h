#pragma once

#include <QString>

#include <cstdint>

namespace TessimarCore {

// What the PulseAudio server says about one sink (output device), read in one snapshot.
struct PulseSinkInfo {
    QString name; // persistent across runs
    QString description;
    // Device properties that tell the transport; empty when the sink does not carry them.
    QString deviceBus;
    QString deviceAPI;
    std::uint32_t index = UINT32_MAX;
    std::uint32_t sampleRate = 0;
    std::uint8_t channels = 0;
    bool muted = false;
    // The Bluetooth device's address, profile ("a2dp_sink", "headset-head-unit", "bap-sink", ...) and codec
    // when the sink is one; HDMI and DisplayPort outputs tell themselves by the card profile's name.
    QString bluetoothAddress;
    QString bluetoothProfile;
    QString bluetoothCodec;
    QString profileName;

    bool isBluetooth() const;

    friend bool operator==(const PulseSinkInfo&, const PulseSinkInfo&) = default;
};

} // namespace TessimarCore
