#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace TessimarCore {

// How an input device is attached. Codes are four-character transport codes: "bltn" built-in, "blue"
// Bluetooth, "blea" Bluetooth LE, "usb " USB, "virt" a virtual or software source.
enum class AudioInputTransportClass { builtIn, bluetoothClassic, bluetoothLE, external, unknown };

constexpr std::uint32_t fourCharacterCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

inline constexpr std::uint32_t transportBuiltIn = fourCharacterCode("bltn");
inline constexpr std::uint32_t transportBluetooth = fourCharacterCode("blue");
inline constexpr std::uint32_t transportBluetoothLE = fourCharacterCode("blea");
inline constexpr std::uint32_t transportUSB = fourCharacterCode("usb ");
inline constexpr std::uint32_t transportVirtual = fourCharacterCode("virt");

QString rawValue(AudioInputTransportClass transportClass);
// No code or 0: unknown; built-in, Bluetooth, Bluetooth LE; any other code: external.
AudioInputTransportClass transportClassOf(std::optional<std::uint32_t> transportType);

} // namespace TessimarCore
