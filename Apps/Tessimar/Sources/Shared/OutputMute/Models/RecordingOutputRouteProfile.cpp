#include "RecordingOutputRouteProfile.h"

#include <array>

namespace OrvoKeyboardHelper {

namespace {

constexpr std::array<std::pair<RecordingOutputRouteProfile, const char*>, 5> profileNames{{
    {RecordingOutputRouteProfile::standard, "standard"},
    {RecordingOutputRouteProfile::bluetoothClassicLowBandwidth, "bluetoothClassicLowBandwidth"},
    {RecordingOutputRouteProfile::bluetoothClassicHighBandwidth, "bluetoothClassicHighBandwidth"},
    {RecordingOutputRouteProfile::bluetoothLELowBandwidth, "bluetoothLELowBandwidth"},
    {RecordingOutputRouteProfile::bluetoothLEHighBandwidth, "bluetoothLEHighBandwidth"},
}};

} // namespace

QString routeProfileName(RecordingOutputRouteProfile profile) {
    for (const auto& [value, name] : profileNames)
        if (value == profile)
            return QString::fromLatin1(name);
    return {};
}

std::optional<RecordingOutputRouteProfile> routeProfileFromName(const QString& text) {
    for (const auto& [value, name] : profileNames)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

} // namespace OrvoKeyboardHelper
