#pragma once

#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>

#include <QString>

#include <cstdint>
#include <optional>

namespace TessimarCore {

// One microphone: its server index, display name, persistent identifier (what preferences store) and
// transport. The pseudo-entry `systemDefault()` stands for whichever device is the system default.
struct AudioInputDevice {
    std::uint32_t id = 0;
    QString name;
    QString uid;
    std::optional<std::uint32_t> transportType;
    bool isBluetooth = false;
    bool isBuiltIn = false;
    bool hasKnownTransport = false;

    // With a transport code the three flags follow from it; without one the given flags are kept.
    static AudioInputDevice make(std::uint32_t id, QString name, QString uid, bool isBluetooth,
                                 bool isBuiltIn, bool hasKnownTransport,
                                 std::optional<std::uint32_t> transportType);
    static const AudioInputDevice& systemDefault();
    static const QString systemDefaultUID; // "system_default"

    friend bool operator==(const AudioInputDevice&, const AudioInputDevice&) = default;
};

} // namespace TessimarCore
