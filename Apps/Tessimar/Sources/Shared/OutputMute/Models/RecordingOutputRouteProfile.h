#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// How an output is handled as a route: plain, or one of the Bluetooth modes whose profile switch makes it a
// different route of the same device. Stored in the recovery journal by its case name.
enum class RecordingOutputRouteProfile {
    standard,
    bluetoothClassicLowBandwidth,
    bluetoothClassicHighBandwidth,
    bluetoothLELowBandwidth,
    bluetoothLEHighBandwidth,
};

QString routeProfileName(RecordingOutputRouteProfile profile);
// Exact, case-sensitive match of a case name.
std::optional<RecordingOutputRouteProfile> routeProfileFromName(const QString& text);

} // namespace OrvoKeyboardHelper
