#pragma once

#include <QString>

namespace TessimarCore {

// What the PulseAudio server says about one sink (output device), read in one snapshot.
struct PulseSinkInfo {
    QString name; // persistent across runs
    QString description;
    // Device properties that tell the transport; empty when the sink does not carry them.
    QString deviceBus;
    QString deviceAPI;

    bool isBluetooth() const;

    friend bool operator==(const PulseSinkInfo&, const PulseSinkInfo&) = default;
};

} // namespace TessimarCore
